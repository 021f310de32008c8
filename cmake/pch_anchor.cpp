// The object the product's shared precompiled Windows headers are built with.
