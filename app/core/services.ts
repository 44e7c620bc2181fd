// The services every view is handed: the error log, the link opener and the
// save-file flow. Their rules and texts come from the engine; this module only
// carries out the effects (host commands, downloads, new windows).
import { hostPresent, invoke, platform } from "./bridge";
import { call, engineLoaded } from "./engine";

let appVersion: string | null = null;

export function setVersion(v: string | null): void {
  appVersion = v;
}
export function version(): string | null {
  return appVersion;
}

function messageText(message: unknown): string {
  if (message instanceof Error) return message.message;
  if (message === undefined || message === null) return "";
  if (typeof message === "string") return message;
  // Service errors arrive as plain objects carrying a message.
  const m = (message as { message?: unknown }).message;
  if (typeof m === "string") return m;
  try {
    return String(message);
  } catch {
    return "";
  }
}

function stackText(stack: unknown): string {
  if (stack === undefined || stack === null) return "";
  return typeof stack === "string" ? stack : String(stack);
}

// Errors raised before the engine is there wait for it (a few at most).
const early: Array<{ ts: string; source: string; msg: string; stack: string }> = [];

function writeEntry(e: { ts: string; source: string; msg: string; stack: string }): void {
  try {
    const entry = call<string>("errorLogEntry", { ...e, v: appVersion ?? "dev" });
    if (hostPresent()) {
      invoke("log_error", { entry }).catch(() => {});
    } else {
      console.error(entry);
    }
  } catch {
    // Logging must not fail: an engine that cannot compose the line leaves nothing to write.
  }
}

// Writes one error-log line; never fails and never shows anything.
export function logError(source: string, message: unknown, stack?: unknown): void {
  try {
    const e = { ts: new Date().toISOString(), source: String(source), msg: messageText(message), stack: stackText(stack) };
    if (engineLoaded()) writeEntry(e);
    else if (early.length < 20) early.push(e);
  } catch {
    // as above
  }
}

// Writes the entries that arrived before the engine loaded.
export function flushEarlyErrors(): void {
  while (early.length) writeEntry(early.shift()!);
}

interface LinkCheck {
  ok: boolean;
  message?: string;
  toast?: string;
}

// Opens an https or mailto link in the system browser; rejects with the
// engine's sentence for anything else.
export function openLink(url: string): Promise<void> {
  const text = typeof url === "string" ? url : "";
  const check = call<LinkCheck>("linkCheck", { url: text });
  let parsed: URL | null = null;
  try {
    parsed = new URL(text);
  } catch {
    parsed = null;
  }
  if (!check.ok || !parsed) {
    const refusal = check.message ?? call<LinkCheck>("linkCheck", { url: "" }).message!;
    return Promise.reject(new Error(refusal));
  }
  if (hostPresent()) {
    return platform("open_link", { url: parsed.href }).then(
      () => undefined,
      (e) => Promise.reject(new Error(messageText(e))),
    );
  }
  window.open(parsed.href, "_blank", "noopener,noreferrer");
  return Promise.resolve();
}

// The error toast's text for a link that could not be opened.
export function openLinkFailure(error: unknown): string {
  return call<string>("linkFailureText", { message: messageText(error) });
}

export interface SaveFileRequest {
  content?: string;
  bytes?: Uint8Array;
  filename: string;
  label: string;
  note?: string;
}

function base64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

function deviceIsMobile(): boolean {
  return call<{ mobile: boolean }>("shellDevice", {
    platform: navigator.platform ?? "",
    userAgent: navigator.userAgent ?? "",
  }).mobile;
}

// Saves a file the user asked for: a download in a browser, the Downloads
// folder through the host. Answers the confirmation text, or null when a share
// sheet took the file. Errors of the save itself propagate.
export async function saveFile(req: SaveFileRequest): Promise<string | null> {
  const { filename, label, note = "" } = req;
  const mime = call<string>("mimeType", { filename });
  if (!hostPresent()) {
    const blob = req.bytes ? new Blob([req.bytes as BlobPart], { type: mime }) : new Blob([req.content ?? ""], { type: mime });
    const href = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = href;
    a.download = filename;
    a.rel = "noopener";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(href), 60_000);
    return call<string>("saveFileAnswer", { outcome: "downloaded", label });
  }
  const path = req.bytes
    ? await invoke<string>("save_file_base64", { contentB64: base64(req.bytes), filename })
    : await invoke<string>("save_file", { content: req.content ?? "", filename });
  if (!deviceIsMobile()) return call<string>("saveFileAnswer", { outcome: "saved", label, note });
  try {
    await invoke("share_file", { path, mime, title: label });
    return null;
  } catch (e) {
    return call<string>("saveFileAnswer", { outcome: "shareFailed", label, error: messageText(e) });
  }
}

// The version from the host's platform channel; null without a host or when
// the host cannot say.
export async function readHostVersion(): Promise<string | null> {
  if (!hostPresent()) return null;
  try {
    const answer = await platform<unknown>("app_version");
    if (typeof answer === "string" && answer) return answer;
    if (answer && typeof answer === "object" && typeof (answer as { version?: unknown }).version === "string") {
      return (answer as { version: string }).version;
    }
  } catch {
    // An unknown version stays unknown.
  }
  return null;
}
