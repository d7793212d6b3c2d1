// The service endpoints the machine offers. The page learns the services
// themselves from the publisher; this section only says when to ask again.

export const name = 'services';

let knownEndpoints = null;

// Nothing of its own to make: the services table is the XFS client's.
export function build() {}

export function render(page, data) {
  const endpoints = JSON.stringify(data.endpoints);
  if (knownEndpoints !== null && endpoints !== knownEndpoints) page.xfs.discover();
  knownEndpoints = endpoints;
}
