// The WebAssembly engine's local date follows the zone of the JavaScript it
// runs in (the web view's), across the daylight-saving days of 2024. Each zone
// runs in a child process, because a process reads TZ once.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const loader = fileURLToPath(new URL("./load-engine.mjs", import.meta.url));
const at = (iso) => Date.parse(iso);

// Midnights either side of the changes: Sydney leaves daylight time on
// 7 April 2024 and enters it on 6 October; Lord Howe moves half an hour.
const cases = {
  "Australia/Sydney": [
    ["2024-04-06T12:59:59.999Z", "2024-04-06"], ["2024-04-06T13:00:00Z", "2024-04-07"],
    ["2024-04-07T13:59:59.999Z", "2024-04-07"], ["2024-04-07T14:00:00Z", "2024-04-08"],
    ["2024-10-05T13:59:59.999Z", "2024-10-05"], ["2024-10-05T14:00:00Z", "2024-10-06"],
    ["2024-10-06T12:59:59.999Z", "2024-10-06"], ["2024-10-06T13:00:00Z", "2024-10-07"],
  ],
  "Australia/Lord_Howe": [
    ["2024-04-06T12:59:59.999Z", "2024-04-06"], ["2024-04-06T13:00:00Z", "2024-04-07"],
    ["2024-04-07T13:29:59.999Z", "2024-04-07"], ["2024-04-07T13:30:00Z", "2024-04-08"],
    ["2024-10-05T13:29:59.999Z", "2024-10-05"], ["2024-10-05T13:30:00Z", "2024-10-06"],
    ["2024-10-06T12:59:59.999Z", "2024-10-06"], ["2024-10-06T13:00:00Z", "2024-10-07"],
  ],
  UTC: [
    ["2024-04-06T23:59:59.999Z", "2024-04-06"], ["2024-04-07T00:00:00Z", "2024-04-07"],
    ["2040-02-29T12:00:00Z", "2040-02-29"], ["1969-12-31T23:59:59.999Z", "1969-12-31"],
  ],
  "America/New_York": [["2024-03-10T04:59:59.999Z", "2024-03-09"], ["2024-03-10T05:00:00Z", "2024-03-10"]],
};

// Runs in the child: the engine's answers and the zone's own local dates.
const child = `
  const { loadEngine } = await import(${JSON.stringify(loader)});
  const engine = await loadEngine();
  const { instants, dates } = JSON.parse(process.argv[1]);
  const local = (ms) => { const d = new Date(ms); const p = (n) => String(n).padStart(2, "0");
    return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()); };
  const today = instants.map((now) => ({ engine: engine.call("todayLocal", { now }), js: local(now) }));
  const byDate = dates.map((date) => [
    engine.call("dayNumber", { date }),
    engine.call("budgetWindow", { period: "fortnight", today: date }),
    engine.call("budgetWindow", { period: "week", today: date }),
    engine.call("comparisonPeriod", { id: date.slice(0, 7), today: date }),
  ]);
  process.stdout.write(JSON.stringify({ today, byDate }));
`;

const dates = ["2024-04-06", "2024-04-07", "2024-04-08", "2024-10-05", "2024-10-06", "2024-10-07", "2024-01-07"];

function runIn(zone, instants) {
  const text = execFileSync(process.execPath, ["--input-type=module", "-e", child, JSON.stringify({ instants, dates })], {
    env: { ...process.env, TZ: zone },
    encoding: "utf8",
  });
  return JSON.parse(text);
}

const answersByZone = {};
for (const [zone, rows] of Object.entries(cases)) {
  test(`todayLocal gives the local date in ${zone}`, () => {
    const answers = (answersByZone[zone] = runIn(zone, rows.map(([iso]) => at(iso))));
    rows.forEach(([iso, want], i) => {
      assert.equal(answers.today[i].js, want, `the zone data itself, ${iso}`);
      assert.equal(answers.today[i].engine, want, `${zone} ${iso}`);
    });
  });
}

test("day numbers, budget windows and comparisons of a date are the same in every zone", () => {
  const [first, ...others] = Object.keys(cases).map((zone) => answersByZone[zone].byDate);
  for (const other of others) assert.deepEqual(other, first);
  dates.forEach((date, i) => {
    assert.equal(first[i][0], Date.UTC(+date.slice(0, 4), +date.slice(5, 7) - 1, +date.slice(8)) / 864e5, date);
  });
  assert.deepEqual(first[1][1], { start: "2024-03-31", end: "2024-04-13" });
  assert.deepEqual(first[4][2], { start: "2024-10-06", end: "2024-10-12" });
  assert.deepEqual(first[5][3], { start: "2024-09-01", end: "2024-09-07", label: "last month" });
});

test("a fixed offset from the shell overrides the zone", async () => {
  const { loadEngine } = await import("./load-engine.mjs");
  const engine = await loadEngine();
  const now = at("2024-04-06T13:30:00Z");
  assert.equal(engine.call("todayLocal", { now, utcOffsetMinutes: 600 }), "2024-04-06");
  assert.equal(engine.call("todayLocal", { now, utcOffsetMinutes: 660 }), "2024-04-07");
});

test("date, period and display operations answer in WebAssembly as natively", async () => {
  const { loadEngine } = await import("./load-engine.mjs");
  const engine = await loadEngine();
  const table = [
    ["periodRange", { id: "2024-02", today: "2024-03-10" }, { start: "2024-02-01", end: "2024-02-29" }],
    ["periodRange", { id: "2024-13", today: "2024-03-10" }, null],
    ["periodFilter", { id: "fy2023", today: "2025-01-01", dates: ["2024-06-30", "2024-07-01"] }, [true, false]],
    ["comparisonPeriod", { id: "2024-03", today: "2024-03-31" }, { start: "2024-02-01", end: "2024-02-29", label: "last month" }],
    ["periodLabel", { id: "fytd", today: "2024-08-01" }, "FY 2024-25 to date"],
    ["periodOptions", { dates: ["2024-03-05", "2023-08-01"], today: "2024-03-10", current: "y2024" },
      { years: [{ value: "ytd", label: "2024 to date" }, { value: "y2024", label: "2024" }, { value: "y2023", label: "2023" }],
        fys: [{ value: "fytd", label: "FY 2023-24 to date" }, { value: "fy2023", label: "FY 2023-24" }],
        months: [{ value: "03", label: "March" }] }],
    ["budgetWindow", { period: "fortnight", today: "2024-01-21" }, { start: "2024-01-21", end: "2024-02-03" }],
    ["addMonthsClamped", { date: "2024-03-31", n: -1 }, "2024-02-29"],
    ["financialYearOf", { date: "2024-06-30" }, 2023],
    ["fyLabel", { n: 2099 }, "FY 2099-00"],
    ["parseTypedDate", { text: " 5.3.2024 " }, "2024-03-05"],
    ["parseTypedDate", { text: "31/2/2024" }, null],
    ["maskTypedDate", { text: "5/3/20245678" }, "5/3/202456"],
    ["formatDateAs", { date: "2024-03-05", format: "mdy" }, "Mar 5, 2024"],
    ["formatMonthYear", { date: "2024-03-05", format: "iso" }, "2024-03"],
    ["dayNumber", { date: "2024-02-31" }, Date.UTC(2024, 2, 2) / 864e5],
  ];
  for (const [op, args, want] of table) assert.deepEqual(engine.call(op, args), want, `${op} ${JSON.stringify(args)}`);
  engine.call("setPreferences", { values: { tolvar_date_format: "dmy" } });
  assert.equal(engine.call("formatDate", { date: "2024-03-05" }), "5 Mar 2024");
  assert.equal(engine.call("saveDateFormat", { id: "bogus" }), "slash");
  assert.equal(engine.call("formatDate", { date: "2024-03-05" }), "05/03/2024");
});
