// Keeps the copy library non-empty until its first engine lands.
