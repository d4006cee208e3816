// Throughput of the reference predictor over the same port and year:
// prints the points per second of one timeline of 2023 at 10-minute steps.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [oracleDir, portFile] = process.argv.slice(2);
const { createTidePredictor } = await import(
  pathToFileURL(`${oracleDir}/node_modules/@neaps/tide-predictor/dist/index.js`).href
);
const port = JSON.parse(readFileSync(portFile, "utf8"))[0];
const offset = port.constituents.find((c) => c.number === 0)?.amplitude_m ?? 0;
const constituents = port.constituents
  .filter((c) => c.number !== 0)
  .map((c) => ({ name: c.reference, amplitude: c.amplitude_m, phase: c.phase_deg }));
const predictor = createTidePredictor(constituents, { offset });
const start = new Date("2023-01-01T00:00:00Z");
const end = new Date("2024-01-01T00:00:00Z");
let best = Infinity, points = 0;
for (let run = 0; run < 3; ++run) {
  const t0 = process.hrtime.bigint();
  points = predictor.getTimelinePrediction({ start, end, timeFidelity: 600 }).length;
  best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
}
console.log(JSON.stringify({ points, seconds: best, pointsPerSecond: points / best }));
