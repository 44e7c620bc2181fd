// The application frame: the side bar (a bottom tab bar and a "More" panel on
// a phone), the main area with the current section's view, and the toasts.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { call } from "../core/engine";
import { appearance, onAppearance, setTheme, type Appearance } from "../core/appearance";
import { closeTopLayer, navState, navigate, onNavigate, openLayer, type NavState } from "../core/navigation";
import { useLazyModule } from "../core/lazy_view";
import type { Persistence } from "../core/persistence";
import { ToastHost } from "../core/toasts";
import type { SectionEntry, ShellServices, ViewProps } from "../core/view";
import { isViewModule, sectionViews, type ViewModule } from "./sections";
import { Icon, Mark } from "./icons";
import { TransferDialogs, type TransferDialog } from "../transactions/TransferDialogs";
import { DeckHost, useUnassignedEntry } from "../transactions/Decks";

type SectionsModel = ShellSectionsModel;

interface Badge {
  count: string;
  title: string;
}
interface Chrome {
  moreHandle: string;
  themeSwitch: { on: boolean; title: string };
  themeSwitchLight: string;
  themeSwitchDark: string;
  themeMenuLabel: string;
  remindersBadge: Badge | null;
  inboxBadge: Badge | null;
  updateDot: { title: string } | null;
}

// Counts the later parts of the application supply (reminders due, unread
// inbox items, unassigned rows, a known update); none exist yet.
export interface Badges {
  remindersDue: number;
  inboxUnread: number;
  unassigned: number;
  updateVersion: string | null;
}
const NO_BADGES: Badges = { remindersDue: 0, inboxUnread: 0, unassigned: 0, updateVersion: null };

export interface FrameProps {
  version: string | null;
  store: Persistence;
  services: ShellServices;
  hooks: FrameHooks;
}

// What the frame's buttons do where another part of the application owns the
// action (the assignment decks, the release notes, the CSV import).
export interface FrameHooks {
  openUnassigned(): void;
  openReleaseNotes(): void;
  openCsvImport(): void;
  openImportReview(rows: unknown[]): void;
}

// The shell's entry points to dialogs the frame hosts, for the views, the
// inbox and the import; set while the frame is shown.
export interface FrameDialogs {
  openTransferReview(newIds?: string[] | null): void;
  openTransferCheck(): void;
}
let frameDialogs: FrameDialogs | null = null;
export function dialogs(): FrameDialogs | null {
  return frameDialogs;
}

function useNav(): NavState {
  const [s, set] = useState(navState());
  useEffect(() => {
    const stop = onNavigate(set);
    // A navigation between the first drawing and this subscription.
    set(navState());
    return stop;
  }, []);
  return s;
}

function useAppearance(): Appearance {
  const [a, set] = useState(appearance());
  useEffect(() => {
    const stop = onAppearance(set);
    set(appearance());
    return stop;
  }, []);
  return a;
}

function SectionHost(props: { nav: NavState; common: Omit<ViewProps, "params" | "navCounter">; loading: string }) {
  const { nav } = props;
  const id = sectionViews[nav.section] ? nav.section : "dashboard";
  const mod = useLazyModule<ViewModule>(`section:${id}`, sectionViews[id], isViewModule);
  if (!mod) return <div class="view-loading" role="status">{props.loading}</div>;
  const View = mod.default;
  return <View {...props.common} params={nav.params} navCounter={nav.counter} />;
}

function NavItem(p: {
  entry: SectionEntry;
  current: string;
  badge?: Badge | null;
  accent?: boolean;
  title?: string;
  dot?: { title: string } | null;
  onGo?: () => void;
}) {
  const active = p.current === p.entry.id;
  return (
    <button
      type="button"
      class={`nav-item${active ? " is-active" : ""}`}
      data-section={p.entry.id}
      title={p.title}
      aria-current={active ? "page" : undefined}
      onClick={() => (p.onGo ? p.onGo() : navigate(p.entry.id, null))}
    >
      <Icon name={p.entry.id} />
      <span class="nav-label">{p.entry.label}</span>
      {p.badge && (
        <span class={`nav-badge${p.accent ? " is-accent" : ""}`} title={p.badge.title} aria-label={p.badge.title}>
          {p.badge.count}
        </span>
      )}
      {p.dot && <span class="nav-dot" title={p.dot.title} aria-label={p.dot.title} />}
    </button>
  );
}

function ThemeSwitch({ chrome, dark }: { chrome: Chrome; dark: boolean }) {
  return (
    <button
      type="button"
      class="theme-switch"
      role="switch"
      aria-checked={dark}
      aria-label={chrome.themeSwitch.title}
      title={chrome.themeSwitch.title}
      onClick={() => setTheme(dark ? "light" : "dark")}
    >
      <span class={`theme-switch-side${dark ? "" : " is-on"}`}>{chrome.themeSwitchLight}</span>
      <span class={`theme-switch-side${dark ? " is-on" : ""}`}>{chrome.themeSwitchDark}</span>
    </button>
  );
}

function MorePanel(p: {
  m: SectionsModel;
  chrome: Chrome;
  current: string;
  dark: boolean;
  hooks: FrameHooks;
  unassigned: { badge: Badge | null; accent: boolean; title?: string };
  onClose: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const start = useRef<number | null>(null);
  useEffect(() => {
    ref.current?.querySelector<HTMLElement>("button")?.focus();
  }, []);
  const go = (id: string) => {
    p.onClose();
    if (id === "unassigned") p.hooks.openUnassigned();
    else navigate(id, null);
  };
  return (
    <div class="more-layer">
      <div class="more-scrim" onClick={p.onClose} aria-hidden="true" />
      <div
        ref={ref}
        class="more-panel"
        role="dialog"
        aria-modal="true"
        aria-label={p.m.moreTitle}
        onKeyDown={(e) => e.key === "Escape" && (e.preventDefault(), p.onClose())}
        onTouchStart={(e) => (start.current = e.touches[0]?.clientX ?? null)}
        onTouchMove={(e) => {
          // Swiping back towards the edge closes the panel.
          if (start.current !== null && (e.touches[0]?.clientX ?? 0) - start.current > 60) {
            start.current = null;
            p.onClose();
          }
        }}
      >
        <div class="more-head">
          <h2>{p.m.moreTitle}</h2>
          <button type="button" class="icon-button" aria-label={p.m.closeMoreLabel} onClick={p.onClose}>
            ×
          </button>
        </div>
        <div class="more-list">
          {p.m.morePanel.map((e) => (
            <NavItem
              key={e.id}
              entry={e}
              current={p.current}
              onGo={() => go(e.id)}
              badge={e.id === "inbox" ? p.chrome.inboxBadge : e.id === "unassigned" ? p.unassigned.badge : null}
              accent={e.id === "unassigned" && p.unassigned.accent}
              title={e.id === "unassigned" ? p.unassigned.title : undefined}
            />
          ))}
        </div>
        <button type="button" class="more-theme" role="switch" aria-checked={p.dark} onClick={() => setTheme(p.dark ? "light" : "dark")}>
          <Icon name={p.dark ? "sun" : "moon"} />
          <span>{p.chrome.themeMenuLabel}</span>
        </button>
      </div>
    </div>
  );
}

export function Frame(props: FrameProps) {
  const nav = useNav();
  const look = useAppearance();
  const dark = look.theme === "dark";
  const [shellBadges] = useState<Badges>(NO_BADGES);
  // What waits in "Unassigned", recounted on every change of the document.
  const waiting = useUnassignedEntry(props.store);
  const badges: Badges = { ...shellBadges, unassigned: waiting?.number ?? 0 };
  const unassigned = {
    badge: waiting?.badge ? { count: waiting.badge.count, title: waiting.title } : null,
    accent: waiting?.badge?.accent ?? false,
    title: waiting?.title,
  };
  const [moreOpen, setMoreOpen] = useState(false);
  const main = useRef<HTMLElement>(null);
  const [dialog, setDialog] = useState<TransferDialog | null>(null);
  const opened = useRef(0);
  const entry = useMemo<FrameDialogs>(
    () => ({
      openTransferReview: (newIds) => setDialog({ kind: "review", newIds: newIds ?? null, opened: ++opened.current }),
      openTransferCheck: () => setDialog({ kind: "check", opened: ++opened.current }),
    }),
    [],
  );
  frameDialogs = entry;

  const m = useMemo(() => call("shellSections", { version: props.version }), [props.version]);
  const chrome = call<Chrome>("shellChrome", {
    theme: look.theme,
    moreCount: badges.unassigned + badges.inboxUnread,
    remindersDue: badges.remindersDue,
    inboxUnread: badges.inboxUnread,
    updateVersion: badges.updateVersion,
  });

  useLayoutEffect(() => {
    main.current?.scrollTo?.({ top: 0 });
    if (main.current) main.current.scrollTop = 0;
  }, [nav.counter]);

  // The "More" panel takes part in the back action and in Escape.
  const closeMore = useRef<(() => void) | null>(null);
  const moreHandle = useRef<HTMLButtonElement>(null);
  const openMore = () => {
    if (closeMore.current) return;
    setMoreOpen(true);
    closeMore.current = openLayer(() => {
      closeMore.current = null;
      setMoreOpen(false);
      moreHandle.current?.focus();
    });
  };
  const dismissMore = () => closeMore.current?.();

  // Swiping in from the right edge opens the "More" panel on a phone.
  useEffect(() => {
    let startX: number | null = null;
    const down = (e: TouchEvent) => {
      const x = e.touches[0]?.clientX ?? 0;
      startX = x > window.innerWidth - 24 ? x : null;
    };
    const move = (e: TouchEvent) => {
      if (startX !== null && startX - (e.touches[0]?.clientX ?? startX) > 48) {
        startX = null;
        if (matchMedia("(max-width: 760px)").matches) openMore();
      }
    };
    window.addEventListener("touchstart", down, { passive: true });
    window.addEventListener("touchmove", move, { passive: true });
    return () => {
      window.removeEventListener("touchstart", down);
      window.removeEventListener("touchmove", move);
    };
  });

  const common = {
    store: props.store,
    services: props.services,
    navigate: props.services.navigate,
    openCsvImport: props.hooks.openCsvImport,
    openImportReview: props.hooks.openImportReview,
    openTransferReview: entry.openTransferReview,
    openTransferCheck: entry.openTransferCheck,
  };

  return (
    <div class="frame" data-host={document.documentElement.dataset.host}>
      <div class="ambient" aria-hidden="true" />
      <aside class="sidebar">
        <div class="brand">
          <Mark />
          <span class="brand-name">{m.productName}</span>
          <ThemeSwitch chrome={chrome} dark={dark} />
        </div>
        <nav class="nav" aria-label={m.sidebarLabel}>
          {m.sections.map((s) => (
            <NavItem key={s.id} entry={s} current={nav.section} badge={s.id === "dashboard" ? chrome.remindersBadge : null} />
          ))}
        </nav>
        <div class="nav nav-lower">
          <NavItem
            entry={m.unassigned}
            current={nav.section}
            onGo={props.hooks.openUnassigned}
            badge={unassigned.badge}
            accent={unassigned.accent}
            title={unassigned.title}
          />
          <NavItem entry={m.inbox} current={nav.section} badge={chrome.inboxBadge} />
          <NavItem entry={m.settings} current={nav.section} dot={chrome.updateDot} />
          <button type="button" class="version-link" title={m.versionTitle} onClick={props.hooks.openReleaseNotes}>
            {m.versionLabel}
          </button>
        </div>
      </aside>
      <main class="main" ref={main} id="main">
        <SectionHost nav={nav} common={common} loading={m.loading} />
      </main>
      <nav class="tabbar" aria-label={m.tabBarLabel}>
        {m.tabBar.map((s) => (
          <NavItem key={s.id} entry={s} current={nav.section} badge={s.id === "dashboard" ? chrome.remindersBadge : null} dot={s.id === "settings" ? chrome.updateDot : null} />
        ))}
      </nav>
      <button ref={moreHandle} type="button" class="more-handle" aria-label={chrome.moreHandle} aria-expanded={moreOpen} onClick={openMore}>
        <Icon name="more" />
      </button>
      {moreOpen && <MorePanel m={m} chrome={chrome} current={nav.section} dark={dark} hooks={props.hooks} unassigned={unassigned} onClose={dismissMore} />}
      <DeckHost store={props.store} services={props.services} />
      <TransferDialogs dialog={dialog} store={props.store} services={props.services} onClose={() => setDialog(null)} />
      <ToastHost />
    </div>
  );
}

export { closeTopLayer };
