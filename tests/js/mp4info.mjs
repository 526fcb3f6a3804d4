// Prints what the second MP4 parser reads from a file, as one JSON object:
// node mp4info.mjs file.mp4
import { readFileSync } from "node:fs";
import { createFile } from "mp4box";

const path = process.argv[2];
if (!path) {
  console.error("usage: node mp4info.mjs file.mp4");
  process.exit(2);
}

const bytes = readFileSync(path);
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
buffer.fileStart = 0;

const file = createFile();
let info = null;
file.onError = (module, message) => {
  console.error(`parse error (${module}): ${message}`);
  process.exit(1);
};
file.onReady = (ready) => {
  info = ready;
};
file.appendBuffer(buffer);
file.flush();

if (!info) {
  console.error(`${path}: no movie found`);
  process.exit(1);
}

console.log(JSON.stringify({
  timescale: info.timescale,
  duration: info.duration,
  tracks: info.tracks.map((track) => ({
    id: track.id,
    codec: track.codec,
    timescale: track.timescale,
    duration: track.duration,
    samples: track.nb_samples,
  })),
}));
