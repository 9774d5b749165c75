// A camera's field of view from OpenCV calibration files, in YAML and XML, and the files it refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/services/camera_calibration.h"
#include "services_temp_dir.h"

namespace sk::services {
namespace {

TEST(services_Calibration, FieldOfViewFromOpenCvFiles) {
    // fy 415.7 over 480 rows: 60 degrees.
    const char* yaml = R"(%YAML:1.0
---
calibration_time: "Thu 24 Dec 2026"
image_width: 640
image_height: 480
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 4.1569219381653051e+02, 0., 3.2e+02, 0., 4.1569219381653051e+02,
       2.3e+02, 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 5
   cols: 1
   dt: d
   data: [ 0.1, -0.2, 0., 0., 0. ]
)";
    // Here fy is 1000 over 720 rows, so the angle is 2 * atan(360 / 1000), about 39.6 degrees. The
    // numbers are split by blanks alone, unlike the comma list in the YAML text.
    const char* xml = R"(<?xml version="1.0"?>
<opencv_storage>
<image_width>1280</image_width>
<image_height>720</image_height>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows>
  <cols>3</cols>
  <dt>d</dt>
  <data>
    1.0e+03 0. 640. 0. 1.0e+03 360. 0. 0. 1.</data></camera_matrix>
</opencv_storage>
)";
    // Without image_height the picture is taken to be 2 cy high.
    const char* noHeight = "camera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n  dt: d\n"
                           "  data: [ 500., 0., 320., 0., 500., 240., 0., 0., 1. ]\n";
    // The matrix is stored row by row, so fy is the fifth number and cy the sixth. The YAML case
    // has cy 230, and 2 cy = 460 rows would give about 57.9 degrees, so its 60 can only come from
    // image_height. Without a height, 2 * atan(240 / 500) gives 51.3. The last row has fy 1
    // against cy 240, an angle of about 179.5 degrees.
    struct Case {
        const char* text;
        double fov;  // 0: refused
        const char* says;
    } cases[] = {
        {yaml, 60.0, nullptr},
        {xml, 39.6, nullptr},
        {noHeight, 51.3, nullptr},
        {"image_height: 480\n", 0, "has no camera_matrix"},
        {"camera_matrix: !!opencv-matrix\n  rows: 3\n  cols: 3\n  data: [ 1, 2, 3 ]\n", 0, "needs 9 numbers"},
        {"camera_matrix:\n  data: [ 500., 0., 320., 0., 0., 240., 0., 0., 1. ]\n", 0, "no usable focal length"},
        {"camera_matrix:\n  data: [ 1., 0., 320., 0., 1., 240., 0., 0., 1. ]\n", 0, "is not a camera's"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto fov = calibrationFov(c.text, "cam.yml", error);
        if (c.fov == 0) {
            EXPECT_FALSE(fov) << c.says;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            // Finding the name at position 0 means the message starts with it, so the user sees
            // which file was refused.
            EXPECT_EQ(error.rfind("cam.yml", 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(fov) << error;
        EXPECT_NEAR(*fov, c.fov, 0.1);
    }
}

TEST(services_Calibration, OnlyARegularFileOfModestSizeIsRead) {
    testing::TempDir dir;
    std::string error;
    EXPECT_FALSE(readCalibrationFov(dir.path(), error));
    EXPECT_NE(error.find("is not a calibration file"), std::string::npos) << error;
    EXPECT_FALSE(readCalibrationFov(dir / "missing.yml", error));
    {
        // The temporary stream closes at the end of this statement, so all 2 MiB of blanks are on
        // disk before the read below.
        std::ofstream(dir / "big.yml") << std::string(2 << 20, ' ');
    }
    EXPECT_FALSE(readCalibrationFov(dir / "big.yml", error));
}

}  // namespace
}  // namespace sk::services
