// A program that carries its version resource; the layer reads it from the file as data.
int main() {
    return 0;
}
