#pragma once

#include <filesystem>

namespace tb::test {

// The folder of the tests' fixture files in the source tree. One small
// generated file of the build knows it, so the tests' own objects do not
// depend on where the checkout lies and a compiler cache shares them between
// clones.
std::filesystem::path fixturesDir();

}  // namespace tb::test
