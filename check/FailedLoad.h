#pragma once
// Where a load failed: the file is read again with the reader observed, and the failure is
// reported with the offset of the read that failed and the chunks open at that point.
#include "ModelCheck.h"

#include <string>
#include <vector>

// The findings of a failed load of fileName into tmd; message is the error of the first
// attempt, kept when the second attempt does not fail the same way.
std::vector<TCheckFinding> FailedLoadFindings(TTmd& tmd, const std::string& fileName,
                                              const std::string& message);
