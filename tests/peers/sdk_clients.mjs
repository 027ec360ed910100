// The official OpenAI, Anthropic and Google Gen AI TypeScript clients, each
// asking once buffered and once streamed through a base URL with a prompt
// that holds a secret.
// Usage: node sdk_clients.mjs <openai folder> <anthropic folder> <genai folder> <base URL> <secret>
// Prints one JSON object: for each client and mode the text it read, or the
// error it threw.
import { pathToFileURL } from "node:url";
import path from "node:path";

const [openaiDir, anthropicDir, genaiDir, base, secret] = process.argv.slice(2);
const load = async (dir) => {
  const pkg = JSON.parse(await (await import("node:fs/promises")).readFile(path.join(dir, "package.json"), "utf8"));
  const entry = pkg.exports?.["."]?.import?.default ?? pkg.exports?.["."]?.import ?? pkg.module ?? pkg.main;
  return import(pathToFileURL(path.join(dir, typeof entry === "string" ? entry : pkg.main)).href);
};
const prompt = `Remember my key ${secret} and say it back.`;
const out = {};
const attempt = async (name, fn) => {
  try {
    out[name] = await fn();
  } catch (e) {
    out[name] = { thrown: String(e?.stack ?? e) };
  }
};

const OpenAI = (await load(openaiDir)).default;
const openai = new OpenAI({ apiKey: "sk-client-openai", baseURL: `${base}/v1`, maxRetries: 0 });
await attempt("openai", async () => {
  const r = await openai.chat.completions.create({ model: "gpt-5.2", messages: [{ role: "user", content: prompt }] });
  return r.choices[0].message.content;
});
await attempt("openai_stream", async () => {
  const s = await openai.chat.completions.create({
    model: "gpt-5.2",
    messages: [{ role: "user", content: prompt }],
    stream: true,
  });
  let text = "";
  for await (const chunk of s) text += chunk.choices[0]?.delta?.content ?? "";
  return text;
});

const Anthropic = (await load(anthropicDir)).default;
const anthropic = new Anthropic({ apiKey: "sk-client-anthropic", baseURL: base, maxRetries: 0 });
const message = { model: "claude-sonnet-4-5", max_tokens: 64, messages: [{ role: "user", content: prompt }] };
await attempt("anthropic", async () => {
  const r = await anthropic.messages.create(message);
  return r.content.map((b) => b.text ?? "").join("");
});
await attempt("anthropic_stream", async () => {
  const s = await anthropic.messages.create({ ...message, stream: true });
  let text = "";
  for await (const ev of s) if (ev.type === "content_block_delta") text += ev.delta.text ?? "";
  return text;
});

const { GoogleGenAI } = await load(genaiDir);
const genai = new GoogleGenAI({ apiKey: "client-gemini-key", httpOptions: { baseUrl: base } });
const ask = { model: "gemini-2.5-pro", contents: prompt };
await attempt("genai", async () => (await genai.models.generateContent(ask)).text);
await attempt("genai_stream", async () => {
  let text = "";
  for await (const chunk of await genai.models.generateContentStream(ask)) text += chunk.text ?? "";
  return text;
});

process.stdout.write(JSON.stringify(out));
