#pragma once
// Installs what the lower floors reach of the vector view: the content tests of IEV and ALL
// streams, the registry rows 25 and 27, and TVevozAdIO's loading and saving of those files.
void IEInstallVectorServices();
