// A program that holds one library below the windows, linked whole and without Qt
// Widgets: it builds only while that library uses no widget.
int main() { return 0; }
