// A program library with one known entry point, for the loader's tests.
extern "C" __declspec(dllexport) int sismed_probe()
{
    return 42;
}
