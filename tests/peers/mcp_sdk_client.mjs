// The official MCP TypeScript SDK client talking to `tollvane mcp` over
// stdio. Usage: node mcp_sdk_client.mjs <sdk folder> <tollvane> <env JSON>
// Prints one JSON object with what the client saw.
import { pathToFileURL } from "node:url";
import path from "node:path";

const [sdkDir, tollvane, envJSON] = process.argv.slice(2);
const load = (p) => import(pathToFileURL(path.join(sdkDir, "dist/esm", p)).href);
const { Client } = await load("client/index.js");
const { StdioClientTransport } = await load("client/stdio.js");

const transport = new StdioClientTransport({
  command: tollvane,
  args: ["mcp"],
  env: JSON.parse(envJSON),
  stderr: "pipe",
});
let stderr = "";
transport.stderr?.on("data", (d) => (stderr += d));
const client = new Client({ name: "tollvane-peer", version: "1.0.0" });
await client.connect(transport);

const out = { server: client.getServerVersion(), tools: [], calls: {} };
const listed = await client.listTools();
for (const t of listed.tools) out.tools.push({ name: t.name, inputSchema: t.inputSchema });
const call = async (name, args) => {
  try {
    return await client.callTool({ name, arguments: args });
  } catch (e) {
    return { thrown: { code: e.code, message: e.message } };
  }
};
out.calls.status = await call("tollvane_status", {});
out.calls.withdrawUnconfirmed = await call("tollvane_seller_withdraw", {});
out.calls.withdraw = await call("tollvane_seller_withdraw", { confirm: "yes", quota: 500000 });
out.calls.unknown = await call("tollvane_nope", {});
await client.close();
out.stderr = stderr;
process.stdout.write(JSON.stringify(out) + "\n");
