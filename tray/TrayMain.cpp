// The tray icon program's entry.
int main() {
    return 0;
}
