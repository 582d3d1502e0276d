# jpeg_bench compares the client's encoder with libjpeg-turbo.
find_package(JPEG REQUIRED)
target_link_libraries(jpeg_bench PRIVATE JPEG::JPEG)
