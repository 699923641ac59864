// Addresses the page opens in the user's browser. The dashboard host must match the opener scope
// that the program is built with (its TESSNODE_DASHBOARD_HOST setting).
export const DASHBOARD_HOST = 'app.tessary.net';
export const DASHBOARD_NODES_URL = `https://${DASHBOARD_HOST}/hostings?type=nodes`;
// The node's own web interface on the local machine.
export const NODE_WEB_INTERFACE_URL = 'http://localhost:18888/';
