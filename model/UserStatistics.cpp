#include "model/User.h"

// Counting the defects needs the defect record; until it is part of the
// model the counts stay 0.
void CUser::GetStatistics(UserStatistics& stats) const
{
    stats = UserStatistics{};
    stats.lastLogin = m_lastLogin;
}
