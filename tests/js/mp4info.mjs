// Prints what the second MP4 parser reads from a file, as one JSON object:
// node mp4info.mjs file.mp4 [--samples]
// With --samples, each track also lists its samples' times and says which
// version of the composition offset box it has (-1 for none).
import { readFileSync } from "node:fs";
import { createFile } from "mp4box";

const path = process.argv[2];
const withSamples = process.argv[3] === "--samples";
if (!path) {
  console.error("usage: node mp4info.mjs file.mp4 [--samples]");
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

// The bytes after avcC's picture parameter sets, which the track summary leaves out.
const avcExtension = (index) => {
  const entry = file.moov.traks[index].mdia.minf.stbl.stsd.entries[0];
  return entry.avcC && entry.avcC.ext ? Array.from(entry.avcC.ext) : [];
};

const sampleTimes = (track, index) => {
  if (!withSamples) {
    return {};
  }
  const ctts = file.moov.traks[index].mdia.minf.stbl.ctts;
  return {
    compositionOffsetsVersion: ctts ? ctts.version : -1,
    sampleTimes: file.getTrackSamplesInfo(track.id).map((sample) => ({
      decode: sample.dts,
      composition: sample.cts,
      duration: sample.duration,
    })),
  };
};

console.log(JSON.stringify({
  timescale: info.timescale,
  duration: info.duration,
  fragmented: info.isFragmented,
  tracks: info.tracks.map((track, index) => ({
    id: track.id,
    codec: track.codec,
    timescale: track.timescale,
    duration: track.duration,
    movieDuration: track.movie_duration,
    samples: track.nb_samples,
    edits: (track.edits || []).map((edit) => ({
      segmentDuration: edit.segment_duration,
      mediaTime: edit.media_time,
      rate: edit.media_rate_integer,
    })),
    avcExtension: avcExtension(index),
    ...sampleTimes(track, index),
  })),
}));
