#!/usr/bin/env cwl-runner
# respred-prep's steps for whole proteomes, one CommandLineTool each:
# respred-prep.cwl#split, respred-prep.cwl#fasta, respred-prep.cwl#merge.
cwlVersion: v1.2
$graph:
  - id: split
    class: CommandLineTool
    label: respred-prep split, a residue or FASTA file cut into shards balanced by residues
    doc: |
      Cuts `input` at sequence boundaries into at most `shards` shards (or
      shards of about `residues_per_shard` residues; give one of the two),
      never an empty one. The shards come out in input order.
    baseCommand: [respred-prep, split]
    requirements:
      InlineJavascriptRequirement: {}
      ResourceRequirement: {coresMin: 1, ramMin: 500}
    hints:
      SoftwareRequirement:
        packages:
          respred: {}
    inputs:
      input:
        type: File
        inputBinding: {position: 10}
        doc: residue file or FASTA file (plain, gzip or compress data)
      shards:
        type: int?
        inputBinding: {prefix: -n}
      residues_per_shard:
        type: int?
        inputBinding: {prefix: -r}
      output_dir:
        type: string
        default: shards
        inputBinding: {prefix: -o}
    outputs:
      shard_files:
        type: File[]
        outputBinding:
          glob: $(inputs.output_dir)/shard-*
          outputEval: '$(self.sort(function (a, b) { return a.basename < b.basename ? -1 : 1; }))'
        doc: the shards, in input order

  - id: fasta
    class: CommandLineTool
    label: respred-prep fasta, residue lines (and a profile) from FASTA sequences
    baseCommand: [respred-prep, fasta]
    requirements:
      ResourceRequirement: {coresMin: 1, ramMin: 500}
    hints:
      SoftwareRequirement:
        packages:
          respred: {}
    inputs:
      fasta:
        type: File[]
        inputBinding: {position: 10}
      profile:
        type: string?
        inputBinding: {prefix: --profile}
        doc: the profile the residue lines carry (blosum62), for respred -p; none for -a
      output_name:
        type: string
        default: residues.txt
        inputBinding: {prefix: -o}
    outputs:
      residues:
        type: File
        outputBinding:
          glob: $(inputs.output_name)

  - id: merge
    class: CommandLineTool
    label: respred-prep merge, the respred outputs of the shards joined into one whole run's
    doc: |
      Joins respred's outputs of the shards of one input, in shard order,
      into the output of one run over the whole input (from the first
      network-loading line on). An output that is not a complete respred
      output fails the step.
    baseCommand: [respred-prep, merge]
    requirements:
      ResourceRequirement: {coresMin: 1, ramMin: 500}
    hints:
      SoftwareRequirement:
        packages:
          respred: {}
    inputs:
      shard_outputs:
        type: File[]
        inputBinding: {position: 10}
        doc: respred's outputs of the shards, in shard order
      output_name:
        type: string
        default: merged.out
        inputBinding: {prefix: -o}
    outputs:
      merged:
        type: File
        outputBinding:
          glob: $(inputs.output_name)
