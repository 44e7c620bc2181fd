// The appearance preferences: read once at start from browser storage (the
// engine resolves the stored texts, old styles included), applied to the
// document element, written back when changed. Storage failures are ignored.
import { call } from "./engine";
import { readPref, removePref, writePref } from "./device_prefs";

export type Theme = "light" | "dark";
export interface Appearance {
  theme: Theme;
  style: string;
  accent: string;
  hue: number;
  ambient: boolean;
}
interface ReadResult extends Appearance {
  ambientKey: string;
  writes: Record<string, string>;
  removes: string[];
}
export interface StyleChoice {
  id: string;
  label: string;
  description: string;
}
export interface AccentChoice {
  id: string;
  label: string;
  hue: number;
  swatch?: string;
}

const STYLE_IDS = ["tolvar", "default", "minimal"];

const get = readPref;
const set = writePref;
const remove = removePref;

let current: Appearance | null = null;
const listeners = new Set<(a: Appearance) => void>();

function readStored(overrides: Partial<Record<"theme" | "style" | "accent", string>> = {}): ReadResult {
  const ambient: Record<string, string | null> = {};
  for (const id of STYLE_IDS) ambient[id] = get(`tolvar_ambient_${id}`);
  return call<ReadResult>("appearanceRead", {
    theme: overrides.theme ?? get("tolvar_theme"),
    style: overrides.style ?? get("tolvar_style"),
    accent: overrides.accent ?? get("tolvar_accent"),
    glass: get("tolvar_glass"),
    ambient,
  });
}

function apply(a: Appearance): void {
  const root = document.documentElement;
  root.dataset.theme = a.theme;
  root.dataset.style = a.style;
  root.dataset.ambient = a.ambient ? "on" : "off";
  root.style.setProperty("--accent-h", String(a.hue));
  root.style.colorScheme = a.theme;
  current = a;
  for (const l of listeners) l(a);
}

// Reads the stored preferences, brings old values up to date and applies them.
export function applyStoredAppearance(): Appearance {
  const r = readStored();
  for (const [key, value] of Object.entries(r.writes)) set(key, value);
  for (const key of r.removes) remove(key);
  const a: Appearance = { theme: r.theme, style: r.style, accent: r.accent, hue: r.hue, ambient: r.ambient };
  apply(a);
  return a;
}

export function appearance(): Appearance {
  return current ?? applyStoredAppearance();
}

export function onAppearance(fn: (a: Appearance) => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

export function setTheme(theme: Theme): void {
  set("tolvar_theme", theme);
  const r = readStored({ theme });
  apply({ ...appearance(), theme: r.theme });
}

export function setStyle(style: string): void {
  const r = readStored({ style });
  set("tolvar_style", r.style);
  apply({ ...appearance(), style: r.style, ambient: r.ambient });
  window.dispatchEvent(new CustomEvent("tolvar-style-changed", { detail: r.style }));
}

export function setAccent(accent: string): void {
  const r = readStored({ accent });
  set("tolvar_accent", r.accent);
  apply({ ...appearance(), accent: r.accent, hue: r.hue });
}

// The glow is remembered per style.
export function setAmbient(on: boolean): void {
  const a = appearance();
  set(call<string>("appearanceAmbientKey", { style: a.style }), on ? "1" : "0");
  apply({ ...a, ambient: on });
}

export function appearanceChoices(): { styles: StyleChoice[]; accents: AccentChoice[] } {
  return call("appearanceChoices");
}
