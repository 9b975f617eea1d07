# The source-text editor of a question.
