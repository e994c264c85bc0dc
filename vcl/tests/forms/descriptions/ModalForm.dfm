object ModalForm: TModalForm
  Width = 300
  Height = 130
  Caption = 'Modal'
  Position = poScreenCenter
  object Bt_Ok: TButton
    Left = 4
    Top = 4
    Caption = 'OK'
    ModalResult = mrOk
    TabOrder = 0
  end
  object Bt_Close: TButton
    Left = 84
    Top = 4
    Caption = 'Close'
    OnClick = Bt_CloseClick
  end
  object Bt_Yes: TButton
    Left = 164
    Top = 4
    Caption = 'Yes'
    OnClick = Bt_YesClick
  end
  object Bt_Fail: TButton
    Left = 4
    Top = 34
    Caption = 'Fail'
    OnClick = Bt_FailClick
  end
  object Bt_Std: TButton
    Left = 84
    Top = 34
    Caption = 'Std'
    OnClick = Bt_StdClick
  end
  object Bt_Count: TButton
    Left = 164
    Top = 34
    Caption = 'Count'
    OnClick = Bt_CountClick
  end
  object Bt_Nested: TButton
    Left = 4
    Top = 64
    Caption = 'Nested'
    OnClick = Bt_NestedClick
  end
end
