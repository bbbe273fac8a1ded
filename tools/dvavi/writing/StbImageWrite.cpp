// stb_image_write's code, in a file of its own so that the build can treat
// it as the third-party code it is (its JPEG encoder shifts negative values
// left, which C++17 leaves undefined and every compiler we use defines).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
