#pragma once
// Short H.264 (or HEVC) + AAC movies made by ffmpeg, once per build tree: the movie box first
// (moved there after recording) or last (as recorded). Empty without ffmpeg (or its HEVC encoder).

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade::test {

// 4 s of 320 x 240 at 25 frames a second (100 frames, one key frame a second) and a tone.
inline std::string MakeMovie(bool movieBoxFirst, bool hevc = false, int seconds = 4) {
  if (!HaveTool("ffmpeg")) return {};
  const std::string name = std::string("movie_") + (hevc ? "hevc_" : "") + (movieBoxFirst ? "first" : "last") + "_" +
                           std::to_string(seconds) + "s.mp4";
  const std::string video = hevc ? "-c:v libx265 -tag:v hvc1 -x265-params log-level=error " : "-c:v libx264 ";
  return CachedFixture(name, [&](const std::string& path) {
    return RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                      "sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
                      " " + video + "-b:v 800k -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k " +
                      (movieBoxFirst ? "-movflags +faststart " : "") + "-f mp4 " + ShellQuote(path)) == 0;
  });
}

}  // namespace palisade::test
