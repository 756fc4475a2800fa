# OpenCV modules from Debian's per-module -dev packages (libopencv-core-dev, libopencv-imgproc-dev).
# Those ship no CMake package (only the libopencv-dev bundle of every module does), so each module
# is an imported target of its own: opencv::core, opencv::imgproc.
find_path(QB_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc)
    find_library(QB_OPENCV_${module} opencv_${module} REQUIRED)
    add_library(opencv::${module} SHARED IMPORTED GLOBAL)
    set_target_properties(opencv::${module} PROPERTIES
        IMPORTED_LOCATION ${QB_OPENCV_${module}}
        INTERFACE_INCLUDE_DIRECTORIES ${QB_OPENCV_INCLUDE})
endforeach()
set_property(TARGET opencv::imgproc PROPERTY INTERFACE_LINK_LIBRARIES opencv::core)
