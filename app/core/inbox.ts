// The inbox as the shell keeps it: a small list in memory, rebuilt after
// every start by the checks that raise its items. An item is raised, rewritten
// or removed by its key; listeners hear of every change.

export interface ShellInboxItem {
  key: string;
  icon: string;
  summary: string;
  detail: string;
  action: { label: string; open: string } | null;
  persistent?: boolean;
}

let items: ShellInboxItem[] = [];
const listeners = new Set<(items: readonly ShellInboxItem[]) => void>();

function same(a: ShellInboxItem, b: ShellInboxItem): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function notify(): void {
  for (const l of [...listeners]) l(items);
}

// Adds the item, or rewrites the one with its key when it differs.
export function raise(item: ShellInboxItem): void {
  const at = items.findIndex((i) => i.key === item.key);
  if (at >= 0) {
    if (same(items[at]!, item)) return;
    items = items.map((i, k) => (k === at ? item : i));
  } else {
    items = [...items, item];
  }
  notify();
}

export function dismissKey(key: string): void {
  if (!items.some((i) => i.key === key)) return;
  items = items.filter((i) => i.key !== key);
  notify();
}

export function inboxItems(): readonly ShellInboxItem[] {
  return items;
}

export function onInbox(listener: (items: readonly ShellInboxItem[]) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// Raises the item a check answers, or removes its key when it answers none.
export function keepItem(key: string, item: ShellInboxItem | null): void {
  if (item) raise(item);
  else dismissKey(key);
}
