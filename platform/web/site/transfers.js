// The program's files taken out of the page (downloads) and put in (uploads).

// Offers the contents to the browser's downloads under this name.
export function download(name, contents) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([contents], { type: 'application/octet-stream' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The contents of the file chosen in a file input, which is then cleared so
// that the same file can be chosen again; null when none was chosen.
export async function upload(input) {
  const file = input.files[0];
  input.value = '';
  return file ? new Uint8Array(await file.arrayBuffer()) : null;
}
