// The object a shared precompiled header is built with (cmake/KelvaroProductPch.cmake,
// tests/CMakeLists.txt): a target needs a source of its own.
