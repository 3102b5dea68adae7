// Carries the precompiled GoogleTest and standard headers that the test
// programs reuse (tests/CMakeLists.txt, sismed_test_headers); nothing of
// its own.
