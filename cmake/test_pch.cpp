// The translation unit that makes the test framework's precompiled header
// (see Modules.cmake); it has no code of its own.
