'use strict';
// Rebuilds compact data files off the page's thread: the page posts a
// form's bytes with a number and gets back, with the same number, the data
// file or what is wrong with the form.
importScripts('form_layout.js', 'data_form.js');

self.onmessage = async ({ data: { number, bytes } }) => {
  try {
    const file = await rebuildDataFile(bytes);
    self.postMessage({ number, file }, [file.buffer]);
  } catch (error) {
    self.postMessage({ number, error: error.message });
  }
};
