// Minifies a script of the site for the page: its code alone, without its
// comments, its blanks and its long local names; what it does, its exports
// and the names of its properties are left as they are.
//   node minify_script.cjs IN OUT   (terser from NODE_PATH, Debian's node-terser)
const fs = require('fs');
const { minify } = require('terser');

const [input, output] = process.argv.slice(2);
minify(fs.readFileSync(input, 'utf8'), { module: true, compress: { passes: 2 }, mangle: true }).then(
  (result) => fs.writeFileSync(output, result.code),
  (error) => {
    console.error(input + ': ' + error.message);
    process.exit(1);
  });
