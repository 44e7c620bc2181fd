// The engine's en-AU name order against the page's Intl.Collator("en-AU"),
// over Australian merchant and category names: every pair compares the same
// way, and a shuffled list sorts into the same order.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadEngine } from "./load-engine.mjs";

const engine = await loadEngine();
const collator = new Intl.Collator("en-AU");
const sign = (n) => (n < 0 ? -1 : n > 0 ? 1 : 0);

const names = [
  // Categories, default and the user's own.
  "Food & Drink", "Groceries", "Transport", "Fuel", "Utilities", "Rent & Housing", "Shopping", "Subscriptions",
  "Investments", "Savings", "Tax", "Income", "Uni", "Personal Care", "Travel", "Insurance", "Gym & Sport",
  "Miscellaneous", "Transfer", "Uncategorised", "Everything else", "kids' sport", "Kids’ Sport", "Pets", "pets",
  "PETS", "Côte d’Azur trip", "Cote d'Azur trip", "Dog grooming", "dog-grooming", "Dog Grooming", "",
  // Merchants.
  "7-Eleven", "7 Eleven", "711", "Woolworths", "WOOLWORTHS METRO", "Woolworths Metro", "woolworths", "Coles",
  "Coles Express", "coles express", "ALDI", "Aldi", "Aldi Stores", "IGA", "Harris Farm", "Harris Farm Markets",
  "Bunnings", "Bunnings Warehouse", "Kmart", "K-mart", "Big W", "BIG W", "Target", "Myer", "David Jones",
  "JB Hi-Fi", "JB HiFi", "JB Hi Fi", "Officeworks", "Chemist Warehouse", "Priceline Pharmacy", "Ampol", "BP",
  "bp", "Shell Coles Express", "Caltex", "United Petroleum", "7-Eleven Fuel", "Opal", "Myki", "Uber", "Uber Eats",
  "UberEats", "DiDi", "Menulog", "DoorDash", "McDonald's", "McDonald’s", "Mcdonalds", "MCDONALDS", "Hungry Jack's",
  "Hungry Jacks", "KFC", "Guzman y Gomez", "Grill'd", "Nando's", "Domino's", "Sushi Hub", "Boost Juice",
  "Gloria Jean's", "Café Sydney", "Cafe Sydney", "CAFÉ SYDNEY", "café sydney", "Caffè Nero", "Crème de la Crème",
  "Creme de la Creme", "Bäckerei Müller", "Baeckerei Mueller", "Señor Taco", "Senor Taco", "Zürich Insurance",
  "Zurich Insurance", "Noël's Bakery", "Naïve Café", "Résumé Printing", "Resume Printing", "Ångström Optics",
  "Øresund Imports", "Œuvre Gallery", "Straße Deli", "Strasse Deli", "Łódź Deli", "Dan Murphy's", "BWS",
  "Liquorland", "First Choice Liquor", "Telstra", "Optus", "Vodafone", "TPG", "Aussie Broadband", "AGL",
  "Origin Energy", "EnergyAustralia", "Sydney Water", "Yarra Valley Water", "NRMA", "RACV", "Medibank", "Bupa",
  "HCF", "nib", "NIB", "Netflix", "Stan", "Binge", "Foxtel", "Spotify", "Apple.com/bill", "Google*YouTube",
  "Amazon AU", "Amazon.com.au", "AMAZON MKTPLC", "eBay", "Catch.com.au", "The Iconic", "THE ICONIC",
  "Anytime Fitness", "F45", "Fitness First", "Qantas", "Virgin Australia", "Jetstar", "Rex", "Airbnb",
  "Booking.com", "Linkt", "E-Toll", "eToll", "Transurban", "Service NSW", "Service Victoria", "ATO", "A.T.O.",
  "Australia Post", "AusPost", "St.George", "St George", "ST. GEORGE", "Commonwealth Bank", "CommBank",
  "ANZ", "NAB", "Westpac", "ING", "ubank", "Up Bank", "Bank of Queensland", "Bendigo Bank",
  "Ray White", "LJ Hooker", "Domain", "realestate.com.au", "O'Brien Glass", "O’Brien Glass", "Obrien Glass",
  "Smith & Sons", "Smith and Sons", "Smith + Sons", "Smith (Sons)", "Smith/Sons", "Smith - Sons", "Smith – Sons",
  "Smith — Sons", "Smith’s", "Smiths", "Smith", "Smith…", "A$ Store", "€uro Deli", "100% Juice", "#1 Noodles",
  "@Home", "*Special*", "Joe's Pizza", "Joes Pizza", "joe’s pizza", "Tim Tam", "Tim-Tam", "TimTam",
  "Ēnergy Co", "Âme Wine", "ÂME WINE", "ame wine", "Ça Va Bistro", "Ça va bistro",
];

test("every pair of names compares as Intl.Collator(\"en-AU\") compares it", () => {
  const mismatches = [];
  for (let i = 0; i < names.length; i++)
    for (let j = 0; j < names.length; j++) {
      if (j === i) continue;
      const want = sign(collator.compare(names[i], names[j]));
      if (j < i && want !== 0) continue; // each ordered pair once, equal pairs both ways
      const got = engine.call("localeCompare", { a: names[i], b: names[j] });
      if (got !== want) mismatches.push(`${JSON.stringify(names[i])} vs ${JSON.stringify(names[j])}: ${got}, not ${want}`);
    }
  assert.deepEqual(mismatches, []);
});

test("a shuffled list sorts into the collator's order", () => {
  // A fixed shuffle, so a failure shows the same list each run.
  const shuffled = [...new Set(names)];
  let s = 20240701;
  for (let i = shuffled.length - 1; i > 0; i--) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    const j = s % (i + 1);
    [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
  }
  const want = [...shuffled].sort(collator.compare);
  assert.deepEqual(engine.call("localeSort", { names: shuffled }), want);
});
