// The import dialog: choose a statement, check how its columns were read,
// see what would be imported, and import it into one account. Every text and
// figure comes from the engine; this module keeps the dialog's view state
// (the chosen file, the choices, the ticks) and runs the file work off the
// page's thread.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { call, query } from "../core/engine";
import type { Persistence } from "../core/persistence";
import { readCsvFile, stageRows, type ColumnOption, type ReadResult } from "./csv_work";
import { useStoreVersion } from "../core/view_hooks";

export interface ImportDialogProps {
  store: Persistence;
  today: () => string;
  toast(message: string, options: { kind?: string; action?: { label: string; onClick: () => void } }): void;
  onClose(): void;
  // The shell opens the transfer review for these new rows.
  onReviewTransfers(newIds: string[]): void;
}

type Phase = "idle" | "reading" | "ready" | "unreadable";

const NEW = "new";

function fileKind(file: File): "pdf" | "backup" | "csv" {
  const name = file.name.toLowerCase();
  if (name.endsWith(".pdf") || file.type === "application/pdf") return "pdf";
  if (name.endsWith(".json") || file.type === "application/json") return "backup";
  return "csv";
}

export function ImportDialog(props: ImportDialogProps) {
  const texts = useMemo(() => call("importDialogTexts", {}), []);
  const choices = useMemo(() => query("importChoices", {}), []);
  const newAccountId = useMemo(() => `acc-${crypto.randomUUID()}`, []);
  const [fileName, setFileName] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>("idle");
  const [notice, setNotice] = useState<string | null>(null);
  const [read, setRead] = useState<ReadResult | null>(null);
  const [map, setMap] = useState<Record<string, number>>({});
  const [hasHeader, setHasHeader] = useState(false);
  const [account, setAccount] = useState(choices.account);
  const [newName, setNewName] = useState("");
  const [profile, setProfile] = useState(choices.profile);
  const [ticks, setTicks] = useState<Record<string, boolean>>({});
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [staged, setStaged] = useState<{ key: string; stage: number } | null>(null);
  const storeVersion = useStoreVersion(props.store);
  const boxRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const run = useRef(0);

  useEffect(() => {
    fileRef.current?.focus();
    return () => void call("importClear", {});
  }, []);

  const chosenAccount = account === NEW ? newAccountId : account;
  const nameMessage = account === NEW ? query("importCheckAccountName", { name: newName }) : null;
  const accountReady = account !== NEW || newName.trim() !== "";

  // The rows are made again whenever the mapping, account or profile change.
  const rowKey = JSON.stringify({ map, hasHeader, chosenAccount, profile, fileName });
  useEffect(() => {
    if (phase !== "ready" || !read || !accountReady) return;
    const mine = ++run.current;
    setTicks({});
    setProgress({ done: 0, total: read.rowCount ?? 0 });
    const state = call<{ accounts?: unknown[]; merchantCategories?: unknown }>("storeGet", {
      keys: ["accounts", "merchantCategories"],
    });
    stageRows(
      {
        hasHeader,
        columnMap: map,
        account: chosenAccount,
        accounts: state.accounts ?? [],
        profile,
        merchantCategories: state.merchantCategories ?? {},
        today: props.today(),
      },
      (done, total) => {
        if (run.current === mine) setProgress({ done, total });
      },
    )
      .then((stage) => {
        if (run.current !== mine) return;
        setProgress(null);
        setStaged({ key: rowKey, stage });
      })
      .catch((e: unknown) => {
        if (run.current !== mine) return;
        setProgress(null);
        setNotice(call("importReadError", { error: e instanceof Error ? e.message : "" }));
      });
  }, [rowKey, phase, accountReady]);

  // Ticks and the held transactions only need the comparison and the totals.
  const preview = useMemo(() => {
    if (!staged || staged.key !== rowKey || !accountReady) return null;
    return query("importStagedPreview", { ticks, stage: staged.stage });
  }, [staged, rowKey, ticks, storeVersion, accountReady]);
  useEffect(() => setTicks({}), [storeVersion]);

  async function choose(file: File | undefined) {
    ++run.current;
    setRead(null);
    setStaged(null);
    setNotice(null);
    setProgress(null);
    setTicks({});
    if (!file) {
      setFileName(null);
      setPhase("idle");
      return;
    }
    setFileName(file.name);
    const kind = fileKind(file);
    if (kind !== "csv") {
      setPhase("unreadable");
      setNotice(kind === "pdf" ? texts.pdfNotYet : texts.backupNotYet);
      return;
    }
    setPhase("reading");
    const mine = run.current;
    try {
      const result = await readCsvFile(await file.arrayBuffer(), props.today());
      if (run.current !== mine) return;
      if (!result.columnMap) {
        setPhase("unreadable");
        setNotice(result.notice ?? null);
        return;
      }
      setRead(result);
      setMap(result.columnMap);
      setHasHeader(!!result.hasHeader);
      setNotice(result.notice ?? null);
      setPhase("ready");
    } catch (e) {
      if (run.current !== mine) return;
      setPhase("unreadable");
      setNotice(call("importReadError", { error: e instanceof Error ? e.message : "" }));
    }
  }

  function doImport() {
    if (!preview?.canImport || nameMessage) return;
    props.store.pushUndo();
    props.store.change("importStatement", {
      account: chosenAccount,
      newAccountName: account === NEW ? newName : "",
      ticks,
      importedFrom: "csv",
    });
    const outcome = call("importLastOutcome", {});
    if (outcome.error) {
      setNotice(outcome.error);
      return;
    }
    if (outcome.toast)
      props.toast(outcome.toast, { kind: "success", action: { label: texts.undo, onClick: () => props.store.undo() } });
    props.onClose();
    if (outcome.reviewTransfers) props.onReviewTransfers(outcome.newIds);
  }

  const columns: ColumnOption[] = read ? ((hasHeader ? read.columnsWithHeader : read.columnsWithoutHeader) ?? []) : [];
  const busy = phase === "reading" || progress !== null;
  const canImport = !!preview?.canImport && !nameMessage && !busy;

  function onKeyDown(e: KeyboardEvent) {
    // Tab stays inside the dialog.
    if (e.key !== "Tab" || !boxRef.current) return;
    const focusable = Array.from(
      boxRef.current.querySelectorAll<HTMLElement>("button:not([disabled]), input:not([disabled]), select:not([disabled])"),
    );
    if (focusable.length === 0) return;
    const first = focusable[0]!;
    const last = focusable[focusable.length - 1]!;
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  }

  return (
    <div
      class="import-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      <div
        class="import-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="import-title"
        aria-describedby="import-intro"
        ref={boxRef}
        onKeyDown={onKeyDown}
      >
        <div class="import-head">
          <h2 id="import-title">{texts.title}</h2>
          <button type="button" class="icon-button import-close" aria-label={texts.closeLabel} onClick={props.onClose}>
            {texts.close}
          </button>
        </div>
        <p id="import-intro" class="import-intro">
          {texts.intro}
        </p>
        <label class="button import-file">
          <span>{phase === "reading" ? texts.reading : (fileName ?? texts.chooseFile)}</span>
          <input
            ref={fileRef}
            type="file"
            class="import-file-input"
            accept={texts.accept}
            onChange={(e) => void choose((e.currentTarget as HTMLInputElement).files?.[0])}
          />
        </label>
        {progress && (
          <div class="import-progress" role="status">
            <span>{texts.reading}</span>
            <progress max={Math.max(progress.total, 1)} value={progress.done} aria-label={texts.reading} />
            <span>{call("importProgressText", progress)}</span>
          </div>
        )}
        {phase === "reading" && !progress && (
          <div class="import-progress" role="status">
            {texts.reading}
          </div>
        )}
        {notice && (
          <p class="import-notice" role="alert">
            {notice}
          </p>
        )}

        {phase === "ready" && read && (
          <>
            <div class="import-settings">
              <label class="import-field">
                <span>{texts.accountLabel}</span>
                <select value={account} onChange={(e) => setAccount((e.currentTarget as HTMLSelectElement).value)}>
                  {choices.accounts.map((a) => (
                    <option value={a.id} key={a.id}>
                      {a.label}
                    </option>
                  ))}
                  <option value={NEW}>{texts.newAccountOption}</option>
                </select>
              </label>
              {account === NEW && (
                <label class="import-field">
                  <span>{texts.newAccountLabel}</span>
                  <input
                    type="text"
                    value={newName}
                    placeholder={texts.newAccountPlaceholder}
                    aria-invalid={nameMessage ? "true" : undefined}
                    aria-describedby={nameMessage ? "import-name-message" : undefined}
                    onInput={(e) => setNewName((e.currentTarget as HTMLInputElement).value)}
                  />
                </label>
              )}
              <label class="import-field">
                <span>{texts.profileLabel}</span>
                <select value={profile} onChange={(e) => setProfile((e.currentTarget as HTMLSelectElement).value)}>
                  {choices.profiles.map((p) => (
                    <option value={p} key={p}>
                      {p}
                    </option>
                  ))}
                </select>
              </label>
            </div>

            <fieldset class="import-columns">
              <legend>{texts.columnsLabel}</legend>
              <label class="import-check">
                <input
                  type="checkbox"
                  checked={hasHeader}
                  onChange={(e) => setHasHeader((e.currentTarget as HTMLInputElement).checked)}
                />
                <span>{texts.headerCheckbox}</span>
              </label>
              <div class="import-pickers">
                {texts.pickers.map((p) => (
                  <label class="import-field" key={p.role}>
                    <span>{p.label}</span>
                    <select
                      value={String(map[p.role] ?? -1)}
                      onChange={(e) => setMap({ ...map, [p.role]: Number((e.currentTarget as HTMLSelectElement).value) })}
                    >
                      {columns.map((c) => (
                        <option value={String(c.value)} key={c.value}>
                          {c.label}
                        </option>
                      ))}
                    </select>
                  </label>
                ))}
              </div>
            </fieldset>

            {preview && (
              <div class="import-preview">
                {preview.notes.map((n) => (
                  <p class="import-note" key={n}>
                    {n}
                  </p>
                ))}
                {preview.possible.length > 0 && (
                  <fieldset class="import-possible">
                    <legend>{preview.possibleTitle}</legend>
                    <p class="import-help">{preview.possibleHelp}</p>
                    {preview.possible.map((p) => (
                      <label class="import-possible-row" key={p.index}>
                        <input
                          type="checkbox"
                          checked={p.ticked}
                          onChange={(e) => setTicks({ ...ticks, [p.index]: (e.currentTarget as HTMLInputElement).checked })}
                        />
                        <span class="import-possible-text">
                          <span>{p.label}</span>
                          <span class="import-muted">{p.already}</span>
                        </span>
                        <span class="import-amount">{p.amount}</span>
                      </label>
                    ))}
                  </fieldset>
                )}
                <dl class="import-summary">
                  {preview.summary.map((s) => (
                    <div key={s.label}>
                      <dt>{s.label}</dt>
                      <dd>{s.value}</dd>
                    </div>
                  ))}
                </dl>
                {preview.firstFew.length > 0 && (
                  <table class="import-few">
                    <caption>{preview.firstFewTitle}</caption>
                    <tbody>
                      {preview.firstFew.map((r, i) => (
                        <tr key={i}>
                          <td>{r.date}</td>
                          <td>{r.description}</td>
                          <td class="import-amount">{r.amount}</td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                )}
              </div>
            )}
          </>
        )}

        {nameMessage && (
          <p id="import-name-message" class="import-notice" role="alert">
            {nameMessage}
          </p>
        )}
        <div class="import-actions">
          <button type="button" class="button" onClick={props.onClose}>
            {texts.cancel}
          </button>
          <button type="button" class="button button-primary" disabled={!canImport} onClick={doImport}>
            {preview && canImport ? preview.importLabel : texts.import}
          </button>
        </div>
      </div>
    </div>
  );
}
