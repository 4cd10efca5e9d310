// A module that carries nothing but the gauge's test dialog.
extern "C" __attribute__((visibility("default"))) int IkwGaugeDialogModule() {
    return 1;
}
