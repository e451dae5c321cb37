'use strict';
// Rebuilds a compact data file off the page's thread: the page posts the
// form's bytes and gets back the data file, or what is wrong with the form.
importScripts('form_layout.js', 'data_form.js');

self.onmessage = async ({ data }) => {
  try {
    const file = await rebuildDataFile(data);
    self.postMessage({ file }, [file.buffer]);
  } catch (error) {
    self.postMessage({ error: error.message });
  }
};
