#ifndef KORVEL_OPS_TSTATISTICOPTIONS_H
#define KORVEL_OPS_TSTATISTICOPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

// What a window statistic takes beyond its kind (TStatistic):
//   MbrDblPercentile  P of TStatistic::Percentile, from 0 to 100;
//   MbrVecWeights     for Mean and Sum: one weight per map of the window,
//                     the first for the window's first map. Empty: every
//                     map counts alike, as in the plain mean and sum.
class TStatisticOptions {
public:
    double MbrDblPercentile = 50.0;
    std::vector<double> MbrVecWeights;

    // The weights 1, 2, ..., 2, 1 of a window of count maps, rising by one
    // to the middle: 1,2,3,2,1 for five maps, 1,2,2,1 for four.
    static std::vector<double> Triangular(size_t count);

    // P of a statistic written "pP": a 'p', decimal digits and maybe a point
    // and more digits, from 0 to 100 ("p90", "p2.5", "p99.9"). False, with
    // percentile unchanged, for anything else.
    static bool ParsePercentile(const std::string& name, double& percentile);

    // A list of weights written "w1,w2,...": each a non-negative decimal
    // number ("0.5", "2", "1e-3"). False, with what was wrong in error, for
    // an empty item, text that is not such a number, or a negative or
    // infinite weight; whether the list fits a window is the caller's check.
    static bool ParseWeights(const std::string& list, std::vector<double>& weights, std::string& error);
};

#endif
