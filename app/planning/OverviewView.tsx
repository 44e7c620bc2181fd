// The Overview, the home screen. The engine composes every text, figure and
// geometry (overviewView, quickView); this view picks the layout of the
// user's style, keeps the view state (expanded lists, the open quick view,
// the months view and stacking, both persisted) and draws bars and charts
// from the model's numbers.
import { useEffect, useRef, useState } from "preact/hooks";
import type { JSX } from "preact";
import { query } from "../core/engine";
import { openLayer } from "../core/navigation";
import { appearance, onAppearance } from "../core/appearance";
import { readPref, removePref, writePref } from "../core/device_prefs";
import { SectionTitle } from "../core/SectionTitle";
import type { ViewProps } from "../core/view";
import { useStoreVersion, useToday } from "../core/view_hooks";

type Model = OverviewViewModel;
interface QuickTarget {
  kind: "account" | "profile" | "intersection";
  name: string;
  color?: string;
  account?: string;
  profile?: string;
}

// The style and theme, re-read when the style changes.
function useLook() {
  const [look, setLook] = useState(() => appearance());
  useEffect(() => {
    const reread = () => setLook({ ...appearance() });
    window.addEventListener("tolvar-style-changed", reread);
    const off = onAppearance(reread);
    return () => {
      window.removeEventListener("tolvar-style-changed", reread);
      off();
    };
  }, []);
  return look;
}

function usePref(key: string, fallback: string): [string, (v: string) => void] {
  const [value, setValue] = useState(() => readPref(key) ?? fallback);
  return [
    value,
    (v: string) => {
      setValue(v);
      writePref(key, v);
    },
  ];
}

// The older per-row stacking keys become the one key, once.
function compactFromOlderKeys(): void {
  if (readPref("tolvar_compact_view") !== null) return;
  const older = ["profiles", "accounts", "trading"].map((k) => `tolvar_compact_${k}`);
  if (!older.some((k) => readPref(k) !== null)) return;
  writePref("tolvar_compact_view", older.some((k) => readPref(k) === "on") ? "on" : "off");
  for (const k of older) removePref(k);
}

function useSmallScreen(): boolean {
  const q = "(max-width: 560px), (max-height: 560px) and (pointer: coarse)";
  const [small, setSmall] = useState(() => window.matchMedia(q).matches);
  useEffect(() => {
    const m = window.matchMedia(q);
    const on = () => setSmall(m.matches);
    m.addEventListener("change", on);
    return () => m.removeEventListener("change", on);
  }, []);
  return small;
}

function FlowBar({ bar, label }: { bar: Model["month"]["flowBar"]; label: string }) {
  if (bar.empty) return <div class="ov-flow ov-flow-empty" role="img" aria-label={label} />;
  if (bar.over)
    return (
      <div>
        <div class="ov-flow" role="img" aria-label={bar.over.title} title={bar.over.title}>
          <span class="ov-seg ov-seg-over" style={{ width: "100%" }} />
        </div>
        <ul class="ov-legend">
          <li>
            <span class="ov-dot ov-dot-over" aria-hidden="true" />
            {bar.over.legend}
          </li>
        </ul>
      </div>
    );
  return (
    <div>
      <div class="ov-flow" role="img" aria-label={bar.legend.map((l) => `${l.label} ${l.text}`).join(", ")}>
        {bar.segments.map((s) => (
          <span key={s.key} class={`ov-seg ov-seg-${s.key}`} style={{ width: `${s.width}%` }} />
        ))}
      </div>
      <ul class="ov-legend">
        {bar.legend.map((l) => (
          <li key={l.key}>
            <span class={`ov-dot ov-seg-${l.key}${l.bad ? " ov-dot-over" : ""}`} aria-hidden="true" />
            <span class="ov-legend-label">{l.label}</span> {l.text}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Figure({ f, big }: { f: OverviewFigure; big?: boolean }) {
  return (
    <div class={`ov-figure ov-tone-${f.tone}${big ? " ov-figure-big" : ""}`} data-key={f.key}>
      <div class="ov-figure-label">{f.label}</div>
      <div class="ov-figure-value">{f.value}</div>
      <div class="ov-figure-sub">{f.sub}</div>
    </div>
  );
}

function Section(p: { title: string; note?: string | null; extra?: JSX.Element | null; children: unknown; id: string; class?: string }) {
  return (
    <section class={`ov-block ${p.class ?? ""}`} aria-labelledby={`ov-${p.id}`} data-block={p.id}>
      <header class="ov-block-head">
        <h2 id={`ov-${p.id}`}>{p.title}</h2>
        {p.note && <span class="ov-note">{p.note}</span>}
        {p.extra}
      </header>
      {p.children as JSX.Element}
    </section>
  );
}

function TodayBlock({ m, plain }: { m: Model; plain: boolean }) {
  // Its headlines come later; the place is kept.
  return (
    <Section id="today" title={m.today.title} class={plain ? "ov-plain" : "ov-boxed"}>
      <ul class="ov-today">{null}</ul>
    </Section>
  );
}

function AccountCards(p: { m: Model; theme: string; stacked: boolean; open(t: QuickTarget): void; settings(): void }) {
  const a = p.m.accounts;
  const [at, setAt] = useState(0);
  const start = useRef<{ x: number; y: number } | null>(null);
  const [drag, setDrag] = useState(0);
  if (a.empty)
    return (
      <div class="ov-empty">
        <p>{a.empty}</p>
        <button type="button" class="button" onClick={p.settings}>
          {a.addLabel}
        </button>
      </div>
    );
  const stack = p.stacked && a.cards.length >= 3;
  const n = a.cards.length;
  // A drag is not a click: the card under the finger does not open.
  const dragged = useRef(false);
  const onDown = (e: PointerEvent) => {
    start.current = { x: e.clientX, y: e.clientY };
    dragged.current = false;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onMove = (e: PointerEvent) => {
    if (!start.current) return;
    let dx = e.clientX - start.current.x;
    if (Math.abs(dx) > 5) dragged.current = true;
    if ((at === 0 && dx > 0) || (at === n - 1 && dx < 0)) dx *= 0.28;
    setDrag(dx);
  };
  const onUp = (e: PointerEvent) => {
    const s = start.current;
    start.current = null;
    setDrag(0);
    if (!s) return;
    const dx = e.clientX - s.x;
    const dy = e.clientY - s.y;
    if (Math.abs(dx) > Math.abs(dy) && Math.abs(dx) >= 40) setAt(Math.max(0, Math.min(n - 1, at + (dx < 0 ? 1 : -1))));
  };
  return (
    <div>
      <div
        class={`ov-cards${stack ? " ov-cards-stack" : ""}`}
        onPointerDown={stack ? onDown : undefined}
        onPointerMove={stack ? onMove : undefined}
        onPointerUp={stack ? onUp : undefined}
        onPointerCancel={stack ? () => ((start.current = null), setDrag(0)) : undefined}
        onClickCapture={(e) => {
          if (!dragged.current) return;
          dragged.current = false;
          e.preventDefault();
          e.stopPropagation();
        }}
        style={stack ? { transform: `translateX(calc(${-at * 100}% + ${drag}px))` } : undefined}
      >
        {a.cards.map((c) => (
          <button
            type="button"
            key={c.id}
            class="ov-card"
            data-account={c.id}
            style={{
              background: `linear-gradient(150deg, ${c.style.gradient.join(", ")})`,
              color: c.style.ink,
            }}
            onClick={() => p.open({ kind: "account", name: c.name, color: c.style.fill, account: c.id })}
          >
            <span class="ov-card-top">
              <span class="ov-stamp" style={{ background: c.style.fill, color: c.style.stampInk }}>
                {c.tag}
              </span>
              <span class="ov-card-kind">{c.kind}</span>
            </span>
            <span class="ov-card-name">{c.name}</span>
            <span class="ov-card-balance">{c.balance}</span>
            <span class={`ov-card-line ov-card-${c.tone}`}>{c.line}</span>
          </button>
        ))}
      </div>
      {stack && (
        <div class="ov-dots">
          {a.cards.map((c, i) => (
            <button
              type="button"
              key={c.id}
              class={`ov-dot-button${i === at ? " is-on" : ""}`}
              aria-label={`${i + 1} of ${n}`}
              aria-current={i === at ? "true" : undefined}
              onClick={() => setAt(i)}
            />
          ))}
        </div>
      )}
      {(a.others.length > 0 || a.zero) && (
        <div class="ov-others">
          <h3>{a.othersTitle}</h3>
          {a.others.map((o) => (
            <button type="button" class="ov-chip" key={o.id} onClick={() => p.open({ kind: "account", name: o.name, account: o.id })}>
              {o.name} <span class="ov-figures">{o.balance}</span>
            </button>
          ))}
          {a.zero && <p class="ov-muted">{a.zero}</p>}
        </div>
      )}
    </div>
  );
}

function Profiles(p: { m: Model; open(t: QuickTarget): void; insights(): void }) {
  const b = p.m.profiles;
  return (
    <Section id="profiles" title={b.title} note={b.note}>
      {b.empty ? (
        <p class="ov-muted">{b.empty}</p>
      ) : (
        <ul class="ov-rows">
          {b.rows.map((r) => (
            <li key={r.name}>
              <button type="button" class="ov-row" onClick={() => p.open({ kind: "profile", name: r.name, color: r.color, profile: r.name })}>
                <span class="ov-row-name" style={{ textDecorationColor: r.color }}>
                  {r.name}
                </span>
                <span class={`ov-figures${r.negative ? " ov-bad" : ""}`}>{r.net}</span>
                <span class="ov-muted">{r.count}</span>
                <span class="ov-muted">{r.allTime}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <p class="ov-foot">
        {b.foot}{" "}
        <a
          href="#insights"
          onClick={(e) => {
            e.preventDefault();
            p.insights();
          }}
        >
          {b.link}
        </a>
      </p>
    </Section>
  );
}

function WhereItWent({ m }: { m: Model }) {
  const w = m.where;
  const [all, setAll] = useState(false);
  const rows = all ? w.rows : w.rows.slice(0, w.shown);
  return (
    <Section id="where" title={w.title} note={w.note}>
      {w.empty ? (
        <p class="ov-muted">{w.empty}</p>
      ) : (
        <ul class="ov-cats">
          {rows.map((r) => (
            <li key={r.category} class="ov-cat">
              <span class="ov-cat-name">{r.category}</span>
              {r.back ? (
                <span class="ov-good">{r.back}</span>
              ) : (
                <>
                  <span class="ov-cat-track" aria-hidden="true">
                    <span class="ov-cat-bar" style={{ width: `${r.bar}%` }} />
                  </span>
                  <span class="ov-figures">{r.amount}</span>
                  {r.per && <span class="ov-muted">{r.per}</span>}
                </>
              )}
            </li>
          ))}
        </ul>
      )}
      {w.moreLabel && (
        <button type="button" class="button ov-more" aria-expanded={all} onClick={() => setAll(!all)}>
          {all ? w.fewerLabel : w.moreLabel}
        </button>
      )}
    </Section>
  );
}

function Owe(p: { m: Model; table: boolean; open(t: QuickTarget): void; loans(add?: boolean): void }) {
  const o = p.m.owe;
  const go = (target: string, id: string, name: string) =>
    target === "account" ? p.open({ kind: "account", name, account: id }) : p.loans();
  const link = (
    <a
      class="ov-link"
      href="#loans"
      onClick={(e) => {
        e.preventDefault();
        p.loans();
      }}
    >
      {o.link}
    </a>
  );
  return (
    <Section id="owe" title={o.title} note={o.note || null} extra={link}>
      {o.empty ? (
        <div class="ov-empty">
          <p>{o.empty}</p>
          <button type="button" class="button" onClick={() => p.loans(true)}>
            {o.addLabel}
          </button>
        </div>
      ) : (
        <>
          <p class="ov-lead">
            {o.lead} {o.since}
          </p>
          {p.table && o.table ? (
            <table class="ov-table">
              <thead>
                <tr>
                  {o.table.columns.map((c) => (
                    <th scope="col" key={c}>
                      {c}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {o.table.rows.map((r) => (
                  <tr key={r.id} data-mode={r.mode}>
                    <th scope="row">
                      <button type="button" class="ov-linkish" onClick={() => go(r.target, r.id, r.cells[0])}>
                        {r.cells[0]}
                      </button>
                    </th>
                    {r.cells.slice(1).map((c, i) => (
                      <td key={i}>{c}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <ul class="ov-tiles">
              {o.tiles.map((t) => (
                <li key={t.id}>
                  <button type="button" class="ov-tile" data-mode={t.mode} onClick={() => go(t.target, t.id, t.name)}>
                    <span class="ov-tile-name">
                      {t.name}
                      {t.sub && <span class="ov-muted"> {t.sub}</span>}
                    </span>
                    <span class="ov-tile-owing ov-figures">{t.owing}</span>
                    <span class="ov-muted">{t.owingLine}</span>
                    {t.property && <span class="ov-muted">{t.property}</span>}
                    {t.progress !== null && (
                      <span class="ov-track" aria-hidden="true">
                        <span class="ov-track-fill" style={{ width: `${t.progress}%` }} />
                      </span>
                    )}
                    {t.clearLine && <span class="ov-muted">{t.clearLine}</span>}
                    {t.interest && <span class="ov-muted">{t.interest}</span>}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </Section>
  );
}

function Goals({ m, jars }: { m: Model; jars: boolean }) {
  const g = m.goals;
  return (
    <Section id="goals" title={g.title} note={g.note}>
      <div class={jars ? "ov-jars" : "ov-goal-lines"}>
        {g.jars.map((j) => (
          <div class="ov-jar-wrap" key={j.key} data-jar={j.key}>
            {jars && (
              <div class="ov-jar" aria-hidden="true">
                <div class="ov-jar-fill" style={{ height: `${j.fill}%` }} />
              </div>
            )}
            <div class="ov-jar-label">{j.label}</div>
            <div class="ov-jar-pct ov-figures">{j.pct}</div>
            <div class="ov-muted">{j.text}</div>
          </div>
        ))}
      </div>
    </Section>
  );
}

function YearTable({ y }: { y: Model["year"] }) {
  return (
    <table class="ov-table ov-year-table">
      <thead>
        <tr>
          <th scope="col">{y.monthLabel}</th>
          {y.columns.map((c) => (
            <th scope="col" key={c}>
              {c}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {y.rows.map((r) => (
          <tr key={r.ym}>
            <th scope="row">
              <span class="ov-wide">{r.month}</span>
              <span class="ov-narrow">{r.short}</span>
            </th>
            {r.cells.map((c, i) => (
              <td key={i}>{c}</td>
            ))}
            <td class={r.tone === "bad" ? "ov-bad" : "ov-good"}>{r.left}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Year({ m, toggle }: { m: Model; toggle: boolean }) {
  const y = m.year;
  const [view, setView] = usePref("tolvar_months_view", "bars");
  const asTable = !toggle || view === "table";
  const switcher = toggle ? (
    <div class="ov-toggle" role="group" aria-label={y.title}>
      {(["bars", "table"] as const).map((v) => (
        <button type="button" key={v} class="ov-toggle-button" aria-pressed={view === v} onClick={() => setView(v)}>
          {v === "bars" ? y.barsLabel : y.tableLabel}
        </button>
      ))}
    </div>
  ) : null;
  return (
    <Section id="year" title={y.title} note={toggle ? null : y.note} extra={switcher}>
      {asTable ? (
        <YearTable y={y} />
      ) : (
        <div>
          <div class="ov-bars" role="img" aria-label={y.months.map((mo) => `${mo.label}: ${mo.bars.map((b) => b.title).join(", ")}`).join("; ")}>
            {y.months.map((mo) => (
              <div class="ov-bar-month" key={mo.ym}>
                <div class="ov-bar-group">
                  {mo.bars.map((b) => (
                    <span key={b.key} class={`ov-bar ov-col-${b.key}`} style={{ height: `${b.height}%` }} title={b.title} />
                  ))}
                </div>
                <div class="ov-bar-axis">{mo.label}</div>
              </div>
            ))}
          </div>
          <ul class="ov-legend">
            {y.key.map((k) => (
              <li key={k.key}>
                <span class={`ov-dot ov-col-${k.key}`} aria-hidden="true" />
                {k.label}
              </li>
            ))}
          </ul>
        </div>
      )}
    </Section>
  );
}

function HeroChart({ c, label }: { c: OverviewHeroChart; label: string }) {
  return (
    <svg class="ov-hero-chart" viewBox={`0 0 ${c.width} ${c.height + 18}`} role="img" aria-label={label}>
      <path d={c.path} class="ov-hero-line" />
      {c.points.length > 0 && (
        <circle cx={c.points[c.points.length - 1].x} cy={c.points[c.points.length - 1].y} r="3" class="ov-hero-dot" />
      )}
      {c.ticks.map((t) => (
        <text
          key={t.day}
          x={t.x}
          y={c.height + 14}
          class="ov-hero-tick"
          text-anchor={t.x < 24 ? "start" : t.x > c.width - 24 ? "end" : "middle"}
        >
          {t.label}
        </text>
      ))}
    </svg>
  );
}

function QuickView(p: { target: QuickTarget; today: string; onClose(): void }) {
  const [fy, setFy] = useState<number | undefined>(undefined);
  const [closing, setClosing] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const q = query("quickView", { ...p.target, today: p.today, ...(fy !== undefined ? { fy } : {}) });
  // Closes after its closing animation, by ×, a click outside or Escape.
  const closingRef = useRef(false);
  const finish = () => {
    if (closingRef.current) return;
    closingRef.current = true;
    setClosing(true);
    setTimeout(p.onClose, 160);
  };
  const layer = useRef<(() => void) | null>(null);
  const close = () => (layer.current ? layer.current() : finish());
  useEffect(() => {
    box.current?.querySelector<HTMLElement>("button, select")?.focus();
    layer.current = openLayer(finish);
    return () => layer.current?.();
  }, []);
  const trap = (ev: KeyboardEvent) => {
    if (ev.key === "Escape") {
      ev.preventDefault();
      ev.stopPropagation();
      close();
      return;
    }
    if (ev.key !== "Tab" || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>("select, button")];
    const first = items[0];
    const last = items[items.length - 1];
    if (ev.shiftKey && document.activeElement === first) {
      ev.preventDefault();
      last.focus();
    } else if (!ev.shiftKey && document.activeElement === last) {
      ev.preventDefault();
      first.focus();
    }
  };
  return (
    <div class={`ov-layer${closing ? " is-closing" : ""}`}>
      <div class="ov-scrim" aria-hidden="true" onClick={close} />
      <div ref={box} class="ov-quick" role="dialog" aria-modal="true" aria-labelledby="ov-quick-title" onKeyDown={trap}>
        <header class="ov-quick-head">
          <span class="ov-dot" style={{ background: q.color }} aria-hidden="true" />
          <h2 id="ov-quick-title">{q.name}</h2>
          <button type="button" class="ov-close" aria-label={q.closeLabel} onClick={close}>
            ×
          </button>
        </header>
        <p class="ov-muted ov-quick-sub">{q.sub}</p>
        {q.years && (
          <label class="ov-quick-year">
            {q.yearLabel}{" "}
            <select value={String(q.year)} onChange={(e) => setFy(Number((e.target as HTMLSelectElement).value))}>
              {q.years.map((y) => (
                <option key={y.value} value={String(y.value)}>
                  {y.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <dl class="ov-quick-figures">
          {q.figures.map((f) => (
            <div key={f.label} class={`ov-tone-${f.tone}`}>
              <dt>{f.label}</dt>
              <dd class="ov-figures">{f.value}</dd>
            </div>
          ))}
          <div>
            <dt>{q.balanceLabel}</dt>
            <dd class="ov-figures">{q.balance}</dd>
          </div>
        </dl>
        {q.aside && <p class="ov-muted">{q.aside}</p>}
        {q.top.length > 0 && (
          <>
            <h3>{q.topTitle}</h3>
            <ul class="ov-quick-top">
              {q.top.map((t) => (
                <li key={t.category}>
                  <span>{t.category}</span> <span class="ov-figures">{t.amount}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
    </div>
  );
}

export default function OverviewView(props: ViewProps) {
  const today = useToday();
  const version = useStoreVersion(props.store);
  const look = useLook();
  const small = useSmallScreen();
  useState(() => compactFromOlderKeys());
  const [compact, setCompact] = usePref("tolvar_compact_view", "off");
  const [band] = usePref("tolvar_overview_band", "on");
  const [target, setTarget] = useState<QuickTarget | null>(null);
  const [wide, setWide] = useState(() => window.innerWidth > 879);
  useEffect(() => {
    const on = () => setWide(window.innerWidth > 879);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  void version;
  const m = query("overviewView", { today, style: look.style });

  const newTx = () => props.navigate("transactions", { new: true });
  // Arriving with the new parameter opens the new-transaction editor.
  useEffect(() => {
    if (props.params && (props.params as Record<string, unknown>).new) newTx();
  }, [props.navCounter]);

  // The quick view gives the focus back to what opened it.
  const opener = useRef<HTMLElement | null>(null);
  const open = (t: QuickTarget) => {
    opener.current = document.activeElement as HTMLElement | null;
    setTarget(t);
  };
  const closeQuick = () => {
    setTarget(null);
    const back = opener.current;
    opener.current = null;
    if (back?.isConnected) requestAnimationFrame(() => back.focus());
  };
  const settings = () => props.navigate("settings", { add: "account", kind: "debit" });
  const insights = () => props.navigate("insights", { card: "profiles" });
  const loans = (add?: boolean) => props.navigate("loans", add ? { add: true } : null);
  const layout = m.layout;
  const stacked = small && compact === "on";

  const header = (
    <header class="view-header ov-header">
      <div>
        <SectionTitle section="dashboard" />
        {layout !== "ledger" && <p class="view-subtitle">{m.monthTitle}</p>}
      </div>
      <div class="ov-actions">
        {small && (
          <button type="button" class="button" aria-pressed={compact === "on"} onClick={() => setCompact(compact === "on" ? "off" : "on")}>
            {compact === "on" ? m.accounts.unstackLabel : m.accounts.stackLabel}
          </button>
        )}
        <button type="button" class="button button-primary" onClick={newTx}>
          {m.addLabel}
        </button>
      </div>
    </header>
  );

  const accounts = (
    <Section id="accounts" title={m.accounts.title} note={m.accounts.note}>
      <AccountCards m={m} theme={look.theme} stacked={stacked} open={open} settings={settings} />
    </Section>
  );

  let body: JSX.Element;
  if (layout === "modern") {
    body = (
      <>
        <section class={`ov-band${band === "off" ? " ov-band-light" : ""}`} aria-label={m.month.total.label} data-block="month">
          <Figure f={m.month.total} big />
          <div class="ov-band-figures">
            {m.month.figures.map((f) => (
              <Figure f={f} key={f.key} />
            ))}
          </div>
          <FlowBar bar={m.month.flowBar} label={m.month.total.label} />
        </section>
        <TodayBlock m={m} plain={false} />
        {accounts}
        <div class="ov-pair">
          <Profiles m={m} open={open} insights={insights} />
          <WhereItWent m={m} />
        </div>
        <Owe m={m} table={false} open={open} loans={loans} />
        <div class="ov-pair">
          <Goals m={m} jars />
          <Year m={m} toggle />
        </div>
      </>
    );
  } else if (layout === "ledger") {
    body = (
      <>
        <section class="ov-ledger-head" aria-label={m.monthTitle} data-block="month">
          <p class="ov-ledger-sentence">{m.month.sentence}</p>
          <p class="ov-ledger-line">{m.month.line}</p>
          <Figure f={m.month.total} />
          <FlowBar bar={m.month.flowBar} label={m.month.total.label} />
        </section>
        <TodayBlock m={m} plain />
        {accounts}
        <div class="ov-pair">
          <Profiles m={m} open={open} insights={insights} />
          <WhereItWent m={m} />
        </div>
        <Owe m={m} table={wide} open={open} loans={loans} />
        <div class="ov-pair">
          <Goals m={m} jars={false} />
          <Year m={m} toggle={false} />
        </div>
      </>
    );
  } else {
    const h = m.hero;
    body = (
      <>
        <section class="ov-hero" aria-label={h.across} data-block="month">
          <p class="ov-muted">{h.across}</p>
          <p class="ov-hero-total ov-figures">
            {h.whole}
            <span class="ov-hero-cents">{h.cents}</span>
          </p>
          {h.available && <p class="ov-hero-available">{h.available}</p>}
          <p class="ov-hero-sentence">
            {h.sentence.map((s, i) => (s.mark ? <mark key={i}>{s.text}</mark> : <span key={i}>{s.text}</span>))}
          </p>
          <HeroChart c={h.chart} label={h.chartLabel} />
        </section>
        <TodayBlock m={m} plain />
        <Section id="accounts" title={m.accounts.title} note={m.accounts.note}>
          {m.accounts.empty ? (
            <div class="ov-empty">
              <p>{m.accounts.empty}</p>
              <button type="button" class="button" onClick={settings}>
                {m.accounts.addLabel}
              </button>
            </div>
          ) : (
            <ul class="ov-rows">
              {m.accounts.rows.map((r) => (
                <li key={r.id}>
                  <button type="button" class="ov-row" data-account={r.id} onClick={() => open({ kind: "account", name: r.name, account: r.id })}>
                    <span class="ov-row-name">
                      {r.name}
                      {r.bank && (
                        <span class="ov-row-bank" style={{ color: look.theme === "dark" ? r.bankText.dark : r.bankText.light }}>
                          {" "}
                          {r.bank}
                        </span>
                      )}
                    </span>
                    <span class="ov-muted">{r.sub}</span>
                    <span class="ov-figures">{r.balance}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Section>
        <Section id="where" title={m.whereTop.title} note={m.whereTop.note ?? m.whereTop.empty}>
          <ul class="ov-cats">
            {m.whereTop.rows.map((r) => (
              <li key={r.category} class="ov-cat">
                <span class="ov-cat-name">{r.category}</span>
                <span class="ov-cat-track" aria-hidden="true">
                  <span class="ov-cat-bar" style={{ width: `${r.width}%`, background: r.color }} />
                </span>
                <span class="ov-muted">{r.share}</span>
                <span class="ov-figures">{r.amount}</span>
              </li>
            ))}
          </ul>
        </Section>
        <Section id="saved" title={m.saved.title}>
          <ul class="ov-tanks">
            {m.saved.tanks.map((t) => (
              <li key={t.id}>
                <button type="button" class="ov-tank" onClick={() => open({ kind: "account", name: t.name, account: t.id })}>
                  <span class="ov-tank-glass" aria-hidden="true">
                    <span class="ov-tank-fill" style={{ height: `${t.fill}%` }} />
                    <span class="ov-tank-rise" style={{ height: `${t.rise}%`, bottom: `${t.fill - t.rise}%` }} />
                  </span>
                  <span class="ov-row-name">{t.name}</span>
                  <span class="ov-figures">{t.balance}</span>
                  <span class="ov-muted">
                    {t.target} · {t.pct}
                  </span>
                  <span class="ov-muted">{t.line}</span>
                </button>
              </li>
            ))}
          </ul>
        </Section>
        <Owe m={m} table={false} open={open} loans={loans} />
        <div class="ov-pair">
          <Goals m={m} jars />
          <Year m={m} toggle />
        </div>
      </>
    );
  }

  return (
    <div class={`overview-view ov-layout-${layout}`} data-layout={layout}>
      {header}
      {body}
      {target && <QuickView target={target} today={today} onClose={closeQuick} />}
    </div>
  );
}
