// What a screen reader gets from the page: Chromium's accessibility tree, read through the DevTools protocol.

async function fullTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    return (await cdp.send('Accessibility.getFullAXTree')).nodes;
  } finally {
    await cdp.detach();
  }
}

// Where a node's name came from: the source that gave it, e.g. "labelfor", "labelwrapped",
// "aria-label" or "contents".
function nameSource(node) {
  const given = (node.name?.sources || []).find((s) => s.value && !s.superseded);
  return given && (given.nativeSource || given.attribute || given.type);
}

function plain(node) {
  const out = { role: node.role?.value, name: node.name?.value ?? '' };
  const from = nameSource(node);
  if (from) out.nameFrom = from;
  if (node.description?.value) out.description = node.description.value;
  for (const p of node.properties || []) out[p.name] = p.value.value;
  return out;
}

// The exposed nodes under the first node of that role and name, in tree order, each as
// { role, name, nameFrom, description, ...properties } (valuetext, checked, live, modal, ...).
export async function axUnder(page, role, name) {
  const nodes = await fullTree(page);
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const root = nodes.find((n) => !n.ignored && n.role?.value === role && (n.name?.value ?? '') === name);
  if (!root) throw new Error(`no ${role} "${name}" in the accessibility tree`);
  const found = [];
  const walk = (node) => {
    if (!node.ignored) found.push(plain(node));
    for (const id of node.childIds || []) if (byId.has(id)) walk(byId.get(id));
  };
  walk(root);
  return found;
}

// The node of each element that selector matches, in page order, in the same shape.
export async function axOf(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
    const found = [];
    for (const nodeId of nodeIds) {
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
      found.push(plain(nodes[0]));
    }
    return found;
  } finally {
    await cdp.detach();
  }
}

// The controls among those nodes: what a screen reader offers to act on.
const CONTROL_ROLES = new Set(['button', 'checkbox', 'switch', 'slider', 'textbox', 'combobox', 'radio', 'link']);
export const controlsOf = (nodes) => nodes.filter((n) => CONTROL_ROLES.has(n.role));
