# The language probe walks every language through the views, the editor, the
# graded-work dialog and the analysis; it needs the graded fixture of the
# second piece (review, results, analysis), which comes with those views.
