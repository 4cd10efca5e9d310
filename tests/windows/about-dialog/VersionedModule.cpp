// A module that carries nothing but its version resource.
extern "C" __attribute__((visibility("default"))) int IkwAboutVersionedModule() {
    return 1;
}
