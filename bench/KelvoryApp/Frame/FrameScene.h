// The frame benchmark's course, written at run time into a source folder that the course builder reads: the
// scene description "Bench.Frame" (a 1280 x 800 stage of about 300 nodes: texts in two fonts, pictures,
// shapes, buttons, a list box, two edits, a speech track, a pad the pointer moves over and a timeline that
// moves 50 nodes), the scene's script (bench/KelvoryApp/Frame/course) and the sample course's pictures and
// speech.
#pragma once

#include <string>

namespace framebench {

// Names the benchmark looks the nodes up by.
inline constexpr const char* kMarker = "Marker";
inline constexpr const char* kSpeech = "Speech";
inline constexpr const char* kList = "List";
inline constexpr const char* kTimeline = "Motion";
inline constexpr const char* kFirstMover = "Mover0";
inline constexpr int kStageWidth = 1280;
inline constexpr int kStageHeight = 800;
inline constexpr int kMovers = 50;
// The pad the pointer moves over: its band of the window, from the top (window coordinates).
inline constexpr int kPadTop = 700;
inline constexpr int kPadBottom = 800;

// The scene description's JSON text.
std::string frameSceneJson();

// Writes the course's sources into `folder` (made): course.ini and the script from `benchSource`
// (bench/KelvoryApp/Frame/course), pictures and speech from `sampleCourse` (courses/sample), the scene
// description. False with the reason in `why`.
bool writeFrameCourse(const std::string& folder, const std::string& benchSource, const std::string& sampleCourse,
                      std::string& why);

} // namespace framebench
