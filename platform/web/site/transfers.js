// The program's files taken out of the page (downloads) and put in (uploads).

// Offers the contents to the browser's downloads under this name.
export function download(name, contents) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([contents], { type: 'application/octet-stream' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The file chosen in a file input, which is then cleared so that the same
// file can be chosen again: { name, size, contents }, with the contents null
// when the file is larger than `largestBytes` (it is not read at all); null
// when none was chosen.
export async function upload(input, largestBytes) {
  const file = input.files[0];
  input.value = '';
  if (!file) return null;
  const contents = file.size > largestBytes ? null : new Uint8Array(await file.arrayBuffer());
  return { name: file.name, size: file.size, contents };
}
