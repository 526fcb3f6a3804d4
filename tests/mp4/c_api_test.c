/*
 * The library used from C: the header compiles as C and the archive links
 * into a C program, the library's own HEVC calls too. Writes a small file
 * and checks every answer; the exit
 * code tells the result.
 */
#include "mp4/h265_track.h"

#include <mp4v2/mp4v2.h>

#include <stdio.h>
#include <string.h>

/* Drives the library through one small recording: an H.264, an audio and an HEVC track, a sample,
   an edit, and two calls that must be refused. After the close it reopens the file with plain
   stdio and walks its top-level boxes. Checks add their failures to one counter, which decides the
   summary line and the exit code. */
static int failures = 0;

/* A failed check is only counted and the run goes on, so one early failure can bring further ones
   after it. */
static void Check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    /* Bytes two to four, 0x42 0xC0 0x1E, are the same values the H.264 track is created with
       below. */
    static const uint8_t sequence[] = {0x67, 0x42, 0xC0, 0x1E, 0xD9};
    static const uint8_t picture[] = {0x68, 0xCE, 0x3C, 0x80};
    static const uint8_t config[] = {0x11, 0x90};
    /* The first four bytes are a big-endian length, 2, counting the two bytes after it. */
    static const uint8_t frame[] = {0x00, 0x00, 0x00, 0x02, 0x65, 0x88};
    static const uint8_t hevcSequence[] = {0x42, 0x01, 0x01, 0x01, 0x60};
    MP4H265Configuration hevcConfiguration = {0};
    MP4TrackId hevc;
    const char* path = argc > 1 ? argv[1] : "c_api_test.mp4";
    MP4FileHandle file;
    MP4TrackId video;
    MP4TrackId audio;
    FILE* written;
    /* Four characters are copied in, so the fifth byte stays zero and ends the string for strcmp. */
    char type[5] = {0};

    MP4LogSetLevel(MP4_LOG_NONE);
    file = MP4Create(path, MP4_CREATE_64BIT_DATA);
    Check(file != MP4_INVALID_FILE_HANDLE, "MP4Create");
    Check(MP4SetTimeScale(file, 90000), "MP4SetTimeScale");
    video = MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 320, 240, 0x42, 0xC0, 0x1E, 3);
    Check(video != MP4_INVALID_TRACK_ID, "MP4AddH264VideoTrack");
    MP4SetVideoProfileLevel(file, 0x7F);
    MP4AddH264SequenceParameterSet(file, video, sequence, sizeof sequence);
    MP4AddH264PictureParameterSet(file, video, picture, sizeof picture);
    audio = MP4AddAudioTrack(file, 44100, 1024, MP4_MPEG4_AUDIO_TYPE);
    Check(audio != MP4_INVALID_TRACK_ID, "MP4AddAudioTrack");
    MP4SetAudioProfileLevel(file, 2);
    Check(MP4SetTrackESConfiguration(file, audio, config, sizeof config), "MP4SetTrackESConfiguration");
    Check(MP4WriteSample(file, video, frame, sizeof frame, 3600, 0, true), "MP4WriteSample");
    hevcConfiguration.generalProfileIdc = 1;
    hevcConfiguration.chromaFormatIdc = 1;
    hevc = MP4AddH265VideoTrack(file, 90000, 3600, 320, 240, &hevcConfiguration, 3);
    Check(hevc != MP4_INVALID_TRACK_ID, "MP4AddH265VideoTrack");
    Check(MP4AddH265ParameterSet(file, hevc, MP4_H265_NAL_SPS, hevcSequence, sizeof hevcSequence),
          "MP4AddH265ParameterSet");
    /* The type sits in bits 1 to 6 of the first byte: 0x42 >> 1 is 33, an SPS, while a PPS is 34. */
    Check(!MP4AddH265ParameterSet(file, hevc, MP4_H265_NAL_PPS, hevcSequence, sizeof hevcSequence),
          "MP4AddH265ParameterSet refuses a set of another type");
    /* The returned id, 1, is the edit whose duration the next call sets. */
    Check(MP4AddTrackEdit(file, audio, MP4_INVALID_EDIT_ID, (MP4Timestamp)-1, 900, false) == 1, "MP4AddTrackEdit");
    Check(MP4SetTrackEditDuration(file, audio, 1, 1800), "MP4SetTrackEditDuration");
    Check(!MP4WriteSample(MP4_INVALID_FILE_HANDLE, video, frame, sizeof frame, 3600, 0, true),
          "MP4WriteSample refuses a null handle");
    MP4Close(file, 0);

    /* The top-level boxes fill the file and end with the movie box written
     * by the close. */
    written = fopen(path, "rb");
    Check(written != NULL, "the file exists");
    if (written) {
        uint8_t header[16];
        uint64_t offset = 0;
        uint64_t end;
        fseek(written, 0, SEEK_END);
        end = (uint64_t)ftell(written);
        Check(end > 40, "the file holds more than its header");
        while (offset + 8 <= end) {
            uint64_t size;
            fseek(written, (long)offset, SEEK_SET);
            /* Asks for 16 bytes to cover a 64-bit size, but accepts 8, since the last box may be
               shorter. */
            if (fread(header, 1, sizeof header, written) < 8) {
                break;
            }
            size = (uint64_t)header[0] << 24 | (uint64_t)header[1] << 16 | (uint64_t)header[2] << 8 | header[3];
            /* Size 1 means that the real size follows the type as 64 bits, big-endian. */
            if (size == 1) {
                size = 0;
                for (int i = 8; i < 16; ++i) {
                    size = size << 8 | header[i];
                }
            }
            memcpy(type, header + 4, 4);
            /* A size below 8 cannot cover its own header, and 0 would repeat this box forever.
               Stopping leaves the offset short of the end, so the next check fails. */
            if (size < 8) {
                break;
            }
            offset += size;
        }
        Check(offset == end, "the boxes fill the file");
        Check(strcmp(type, "moov") == 0, "the last box is moov");
        fclose(written);
    }
    /* The whole program counts as one test: three failed checks still print "0 passed, 1 failed". */
    printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
