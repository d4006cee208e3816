// Reference tide heights from an independent harmonic predictor.
// stdin: {"start": ISO-8601 UT, "count": points, "stepSeconds": s,
//         "ports": [{"offset": metres, "constituents": [{"name", "amplitude", "phase"}]}]}
// stdout: one line per port, the levels in metres separated by spaces.
import { createTidePredictor } from "@neaps/tide-predictor";

let input = "";
for await (const chunk of process.stdin) input += chunk;
const job = JSON.parse(input);
const start = new Date(job.start);
const end = new Date(start.getTime() + (job.count - 1) * job.stepSeconds * 1000);
for (const port of job.ports) {
  const predictor = createTidePredictor(port.constituents, { offset: port.offset });
  const levels = predictor
    .getTimelinePrediction({ start, end, timeFidelity: job.stepSeconds })
    .slice(0, job.count)
    .map((p) => p.level.toFixed(5));
  process.stdout.write(levels.join(" ") + "\n");
}
