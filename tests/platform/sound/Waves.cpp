// A module that carries nothing but a wave resource.
extern "C" __attribute__((visibility("default"))) int IkwWavesModule() {
    return 1;
}
