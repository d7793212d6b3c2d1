// What every part of the page uses: elements by their id.

export const $ = (id) => document.getElementById(id);
