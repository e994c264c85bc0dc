object LabelsForm: TLabelsForm
  Left = 0
  Top = 0
  Width = 408
  Height = 328
  Caption = 'Labels'
  Font.Height = -13
  Font.Name = 'MS Sans Serif'
  object LbTop: TLabel
    Left = 0
    Top = 0
    Width = 10
    Height = 10
    Align = alTop
    Caption = 'Top'
  end
  object LbShort: TLabel
    Left = 8
    Top = 40
    Width = 10
    Height = 10
    Caption = 'Short'
  end
  object LbLong: TLabel
    Left = 8
    Top = 60
    Width = 10
    Height = 10
    Caption = 'A much longer caption'
  end
  object LbRight: TLabel
    Left = 100
    Top = 80
    Width = 100
    Height = 10
    Alignment = taRightJustify
    Caption = 'Right'
  end
  object LbWrap: TLabel
    Left = 8
    Top = 100
    Width = 80
    Height = 10
    Caption = 'one two three four five six seven eight'
    WordWrap = True
  end
  object LbFixed: TLabel
    Left = 200
    Top = 100
    Width = 50
    Height = 20
    AutoSize = False
    Caption = 'A caption wider than the label'
  end
  object LbAccel: TLabel
    Left = 200
    Top = 140
    Width = 10
    Height = 10
    Caption = '&File && more'
  end
  object LbLines: TLabel
    Left = 200
    Top = 170
    Width = 10
    Height = 10
    Caption = 'first'#13#10'second'
  end
end
