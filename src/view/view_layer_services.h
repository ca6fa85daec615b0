#pragma once
// Installs, at the library's start-up, what the components need of layers without a view:
// flattening a layered stream, writing a bitmap as one, SVG of a bitmap (IESetLayerServices).
void IEInstallViewLayerServices();
