// The device's small preferences in the web view's local storage: reading
// never fails (null when absent or unreadable), write failures are ignored,
// and the engine gets a copy of every entry (setPreferences) at start and on
// each change, because operations such as the date display read them there.
import { call, engineLoaded } from "./engine";

// The whole document (browser mode) shares the storage but is no preference.
const NOT_PREFERENCES = new Set(["tolvar_data"]);

function isPreferenceKey(key: string): boolean {
  return key.startsWith("tolvar_") && !NOT_PREFERENCES.has(key);
}

function tellEngine(values: Record<string, string | null>, replace = false): void {
  if (!engineLoaded()) return;
  try {
    call("setPreferences", { values, replace });
  } catch {
    // The engine keeps its earlier copy.
  }
}

export function readPref(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Not remembered on this device; the engine still uses it this session.
  }
  if (isPreferenceKey(key)) tellEngine({ [key]: value });
}

export function removePref(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // as above
  }
  if (isPreferenceKey(key)) tellEngine({ [key]: null });
}

// Hands every stored preference to the engine, and keeps it current when
// another window of the application changes one.
export function handPreferencesToEngine(): void {
  const values: Record<string, string> = {};
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key && isPreferenceKey(key)) {
        const v = localStorage.getItem(key);
        if (v !== null) values[key] = v;
      }
    }
  } catch {
    // Unreadable storage: the defaults apply.
  }
  tellEngine(values, true);
  window.addEventListener("storage", (e) => {
    if (e.key && isPreferenceKey(e.key)) tellEngine({ [e.key]: e.newValue });
  });
}
