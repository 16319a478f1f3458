#pragma once
// The dialog classes' step of the start-up registration (app/MetaInitialize.cpp).
namespace Meta {
// Dlg and its handle, then the node, child and condition classes in their start-up order.
void RegisterDialogClasses();
} // namespace Meta
